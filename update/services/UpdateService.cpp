#include "update/services/UpdateService.h"

#include "platform/Exceptions.h"
#include "platform/os/RandomGuid.h"
#include "platform/os/TempFolder.h"
#include "platform/text/Utf8.h"
#include "update/http/HttpStatus.h"
#include "update/logging/HttpClientRequestLogger.h"
#include "update/services/Sha256.h"

#include <curl/curl.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Tallowmere::UpdateClient::Services {
namespace {

using Models::UpdateCheckResponse;
using Models::UpdateDownloadResponse;
using Models::UpdateJsonContext;
using Models::UpdateRequest;

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding; a '%' not followed by two hexadecimal digits stays as it is.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Characters that have no place in a file name we show and start: controls (C0, DEL, C1), line and paragraph
// separators, characters that reorder the text shown around them (bidirectional marks, embeddings, overrides
// and isolates) and invisible ones (zero-width space, joiners, the byte order mark). Any of them can make the
// installer look like another file in a file manager or a log.
bool IsMisleadingInName(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Whether a file name is strict UTF-8 without a misleading character.
bool IsShowableName(std::string_view name) {
    if (!Platform::Text::IsValidUtf8(name))
        return false;
    for (std::size_t at = 0; at < name.size();)
        if (IsMisleadingInName(Platform::Text::DecodeUtf8(name, at)))
            return false;
    return true;
}

// A version of one to four dot-separated numbers ("1.4.0"), trailing zero parts dropped so that 1.4 and
// 1.4.0 compare equal; none for any other text.
std::optional<std::vector<std::uint64_t>> ParseVersion(std::string_view text) {
    std::vector<std::uint64_t> parts;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint64_t value = 0;
        const auto res = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || res.ec != std::errc{} || res.ptr != part.data() + part.size() ||
            parts.size() == 4)
            return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    while (!parts.empty() && parts.back() == 0)
        parts.pop_back();
    return parts;
}

// The signature's address: the download address's text with ".minisig" appended to its path, byte for byte
// (a server may compare paths exactly, so escapes keep their case), its query kept (a signed download link
// keeps working), its fragment dropped (it is never sent).
std::string SignatureAddress(const std::string& address) {
    std::string text = address.substr(0, address.find('#'));
    const auto authority = text.find("://");
    const auto path = authority == std::string::npos ? authority : text.find_first_of("/?", authority + 3);
    if (path == std::string::npos || text[path] != '/')
        throw Platform::FormatException("Invalid URI: The format of the URI could not be determined.");
    const auto query = text.find('?', path);
    text.insert(query == std::string::npos ? text.size() : query, ".minisig");
    return text;
}

// An installer that arrived, or was announced, and that one of its checks refused; `what()` names the check.
class InstallerRefused : public Platform::Exception {
public:
    using Platform::Exception::Exception;
    std::string_view Kind() const noexcept override { return "InstallerRefused"; }
};

// The running version, which a signed version must exceed. A version that does not parse ("1.2.3-dev")
// refuses every installer: read as no version at all, it would let any signed version through.
std::vector<std::uint64_t> RunningVersion(const std::string& appVersion) {
    auto version = ParseVersion(appVersion);
    if (!version)
        throw InstallerRefused("the running version \"" + appVersion + "\" cannot be compared");
    return *std::move(version);
}

// An error answer's body as it is logged: its first few KiB (cut between characters), how much more there
// was, and whether the client read all of it (it reads an error page only so far and so long).
std::string LoggedErrorBody(const Http::HttpResponseMessage& response) {
    constexpr std::size_t Shown = 4096;
    const std::string& body = response.Body;
    const char* const unread = "the rest of the answer was not read";
    if (body.size() <= Shown)
        return response.BodyCut ? body + "\u2026 (" + unread + ")" : body;
    std::size_t cut = Shown;
    for (int k = 0; k < 3 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80; ++k)
        --cut;
    const std::size_t more = body.size() - cut;
    return body.substr(0, cut) + "\u2026 (" + std::to_string(more) +
           (more == 1 ? " more byte" : " more bytes") + " not logged" +
           (response.BodyCut ? std::string(", and ") + unread : std::string()) + ")";
}

} // namespace

// The download's working file and folder, removed unless the download completes.
class InstallerDownload {
public:
    explicit InstallerDownload(const std::filesystem::path& parent)
        : m_folder(Platform::Os::TempFolder::CreateUniqueFolder(parent, "quorvane-update-")) {
        std::string tmpl = (m_folder / ".download-XXXXXX").string();
        m_fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (m_fd < 0) {
            const int err = errno;
            ::rmdir(m_folder.c_str());
            throw Platform::IOException("Could not create the installer file: " +
                                        std::string(std::strerror(err)));
        }
        m_path = tmpl;
    }
    ~InstallerDownload() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept) {
            ::unlink(m_path.c_str());
            ::rmdir(m_folder.c_str());
        }
    }
    InstallerDownload(const InstallerDownload&) = delete;
    InstallerDownload& operator=(const InstallerDownload&) = delete;

    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw Platform::IOException("Could not write the installer file: " +
                                            std::string(std::strerror(errno)));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    /// Flushes, closes and gives the file its name; gives the final path. The file and its folder are still
    /// removed with this object unless `Keep` is called.
    std::filesystem::path Complete(const std::string& fileName) {
        if (::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0)
            throw Platform::IOException("Could not finish the installer file: " +
                                        std::string(std::strerror(errno)));
        const auto target = m_folder / fileName;
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            throw Platform::IOException("Could not name the installer file '" + target.string() +
                                        "': " + std::strerror(errno));
        m_path = target;
        return target;
    }
    /// Leaves the file and its folder in place (a started installer is never deleted).
    void Keep() { m_kept = true; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_kept = false;
};

UpdateService::UpdateService(std::shared_ptr<const Http::HttpClientFactory> httpClientFactory,
                             Platform::Logging::Logger logger,
                             std::shared_ptr<IClientIdService> clientIdService, std::string sessionId,
                             std::shared_ptr<Platform::Os::IShellOpener> shellOpener,
                             UpdateServiceOptions options)
    : m_httpClientFactory(std::move(httpClientFactory)), m_logger(std::move(logger)),
      m_clientIdService(std::move(clientIdService)), m_sessionId(std::move(sessionId)),
      m_shellOpener(std::move(shellOpener)), m_options(std::move(options)) {}

template <typename T>
std::optional<T> UpdateService::PostUpdate(const UpdateRequest& request,
                                           const Models::JsonTypeInfo<T>& typeInfo,
                                           std::stop_token cancellation, bool& errorStatus) {
    errorStatus = false;
    auto client = m_httpClientFactory->CreateClient(HttpClientName);

    Http::HttpRequestMessage message;
    message.Method = "POST";
    message.RequestUri = RequestPath;
    message.Headers.push_back({"X-Correlation-Id", Platform::Os::RandomGuid::NewText()});
    message.Headers.push_back({"X-Session-Id", m_sessionId});
    message.Content = Http::HttpContent{UpdateJsonContext::Default().UpdateRequestInfo().Serialize(request),
                                        "application/json", "utf-8"};
    message.MaxBufferedContentBytes = m_options.MaxAnswerBytes;
    message.RedirectsStayOnOrigin = true; // the identifier and headers are for the update service alone

    const auto response = client.Send(message, cancellation);
    if (!response.IsSuccessStatusCode()) {
        m_logger.LogError("API error {StatusCode} for {Type}: {Body}",
                          Http::HttpStatus::Name(response.StatusCode), request.Type.value_or(std::string()),
                          LoggedErrorBody(response));
        errorStatus = true;
        return std::nullopt;
    }
    return typeInfo.Deserialize(response.Body);
}

UpdateCheckResult UpdateService::CheckForUpdate(const std::string& appName, const std::string& appVersion,
                                                std::stop_token cancellation) {
    try {
        UpdateRequest request;
        request.AppName = appName;
        request.AppVersion = appVersion;
        request.ClientId = m_clientIdService->GetClientId();
        request.Type = "update_check";

        bool errorStatus = false;
        const auto answer = PostUpdate(request, UpdateJsonContext::Default().UpdateCheckResponseInfo(),
                                       cancellation, errorStatus);
        const bool available = answer && answer->UpdateAvailable;
        m_logger.LogInformation("Checking for updates for {App}. Update available: {UpdateAvailable}",
                                appName, available);
        if (errorStatus)
            return UpdateCheckResult::Failure();
        if (!available)
            return {};
        return {Models::VersionInfo{answer->ReleaseNotes.value_or(std::string()), answer->UpdateAvailable,
                                    answer->IsCriticalUpdate},
                false};
    } catch (...) {
        m_logger.LogError(std::current_exception(), "Update check for {App} failed", appName);
        return UpdateCheckResult::Failure();
    }
}

InstallOutcome UpdateService::DownloadAndInstall(const std::string& appName, const std::string& appVersion,
                                                 std::stop_token cancellation,
                                                 DownloadProgressHandler progress) {
    std::string address;
    try {
        UpdateRequest request;
        request.AppName = appName;
        request.Type = "update_download";
        request.ClientId = m_clientIdService->GetClientId();
        request.AppVersion = appVersion;
        request.DownloadAction = "accept";

        // Without a usable key no installer could be admitted, so nothing is asked for or downloaded.
        try {
            MinisignPublicKey::Parse(m_options.PublicKey);
        } catch (const Platform::FormatException& e) {
            m_logger.LogError("No usable key for update signatures is set up: {Reason}",
                              std::string(e.what()));
            return InstallOutcome::DownloadFailed;
        }

        bool errorStatus = false;
        const auto answer = PostUpdate(request, UpdateJsonContext::Default().UpdateDownloadResponseInfo(),
                                       cancellation, errorStatus);
        if (!answer)
            return InstallOutcome::DownloadFailed;
        address = answer->DownloadUrl.value_or(std::string());
        DownloadProgress last;
        auto download = DownloadFile(*answer, appName, appVersion, cancellation,
                                     [&last, &progress](const DownloadProgress& p) {
                                         last = p;
                                         if (progress)
                                             progress(p);
                                     });
        const std::string path = download->Path().string();
        m_logger.LogInformation("Requesting download for {App}. Download successful: {DownloadSuccessful}.",
                                appName, !IsBlank(path));
        // The last moment a cancellation can keep the installer from starting; once handed over, it runs.
        if (cancellation.stop_requested())
            throw Platform::OperationCanceledException();
        last.StartingInstaller = true;
        if (progress)
            progress(last);
        try {
            if (!StartInstallation(path)) {
                m_logger.LogError(
                    "The update installer was opened, but no process was started for it: {DownloadPath}",
                    path);
                return InstallOutcome::NotStarted; // the file and its folder are removed
            }
        } catch (...) {
            m_logger.LogError(std::current_exception(), "Failed to download and install update for {App}",
                              appName);
            return InstallOutcome::NotStarted;
        }
        download->Keep();
        return InstallOutcome::Started;
    } catch (const InstallerRefused& e) {
        m_logger.LogError("The update installer from {Address} was refused: {Reason}",
                          Logging::HttpClientRequestLogger::LoggedAddress(address), std::string(e.what()));
        return InstallOutcome::Refused;
    } catch (...) {
        m_logger.LogError(std::current_exception(), "Failed to download and install update for {App}",
                          appName);
        if (cancellation.stop_requested()) {
            try {
                throw;
            } catch (const Platform::OperationCanceledException&) {
                return InstallOutcome::Cancelled;
            } catch (...) {
            }
        }
        return InstallOutcome::DownloadFailed;
    }
}

std::unique_ptr<InstallerDownload> UpdateService::DownloadFile(const UpdateDownloadResponse& answer,
                                                               const std::string& appName,
                                                               const std::string& appVersion,
                                                               std::stop_token cancellation,
                                                               const DownloadProgressHandler& progress) {
    const std::string address = answer.DownloadUrl.value_or(std::string());
    // The name is checked before anything is fetched: an installer that could never be named is not
    // downloaded at all.
    std::string fileName;
    try {
        fileName = FileNameFromAddress(address);
    } catch (const Platform::IOException& e) {
        throw InstallerRefused("its address names no usable file (" + std::string(e.what()) + ")");
    }
    RunningVersion(appVersion); // nor is one fetched that no running version could be compared with

    auto client = m_httpClientFactory->CreateClient(HttpClientName);
    m_logger.LogInformation("downloading update installer");

    auto partial = std::make_unique<InstallerDownload>(
        m_options.TempFolder.empty() ? Platform::Os::TempFolder::Path() : m_options.TempFolder);
    Sha256 sha256;
    Blake2b512 blake2b;

    const auto announced = answer.Size;
    auto tooLong = [&] {
        return InstallerRefused("it is longer than the " + std::to_string(*announced) +
                                " bytes that the update service announced");
    };
    Http::HttpRequestMessage message;
    message.Method = "GET";
    message.RequestUri = address;
    message.MaxBufferedContentBytes = m_options.MaxAnswerBytes;
    message.TimeoutScope = Http::HttpTimeoutScope::HeadersAndSilence;
    DownloadProgress sofar{0, announced};
    message.ContentStarted = [&](std::optional<std::uint64_t> declared) {
        if (announced && declared && *declared > *announced)
            throw tooLong();
        if (!sofar.Total)
            sofar.Total = declared;
        if (progress)
            progress(sofar);
    };
    message.ContentSink = [&](std::string_view bytes) {
        if (announced && bytes.size() > *announced - sofar.Received)
            throw tooLong();
        partial->Write(bytes);
        sha256.Update(bytes);
        blake2b.Update(bytes);
        sofar.Received += bytes.size();
        if (progress)
            progress(sofar);
    };

    const auto response = client.Send(message, cancellation);
    response.EnsureSuccessStatusCode();

    if (announced && sofar.Received != *announced)
        throw InstallerRefused("it is " + std::to_string(sofar.Received) +
                               " bytes long; the update service announced " + std::to_string(*announced));
    if (answer.Sha256 && sha256.FinishHex() != *answer.Sha256)
        throw InstallerRefused("it does not match the SHA-256 hash that the update service announced");

    // An oversized signature is a refusal like a malformed one, not a failed transfer. Only a success
    // answer's body is held to the cap: the client cuts an error page there (or after a few seconds of it)
    // and gives its status, so a 404 with a large or slow page is a missing signature like any other 404.
    const std::uint64_t signatureCap = m_options.MaxSignatureBytes;
    auto oversized = [signatureCap] {
        return InstallerRefused("its signature is larger than " + std::to_string(signatureCap) + " bytes");
    };
    std::string signatureText;
    Http::HttpRequestMessage signatureRequest;
    signatureRequest.Method = "GET";
    signatureRequest.RequestUri = SignatureAddress(address);
    signatureRequest.MaxBufferedContentBytes = signatureCap;
    signatureRequest.TimeoutScope = Http::HttpTimeoutScope::HeadersAndSilence;
    signatureRequest.ContentStarted = [&](std::optional<std::uint64_t> declared) {
        if (declared && *declared > signatureCap)
            throw oversized();
    };
    signatureRequest.ContentSink = [&](std::string_view bytes) {
        if (bytes.size() > signatureCap - signatureText.size())
            throw oversized();
        signatureText.append(bytes);
    };
    const auto signature = client.Send(signatureRequest, cancellation);
    if (!signature.IsSuccessStatusCode())
        throw InstallerRefused("its signature is missing (" + Http::HttpStatus::Name(signature.StatusCode) +
                               ")");
    VerifySignature(signatureText, blake2b.Finish(), appName, appVersion);

    const std::string path = partial->Complete(fileName).string();
    m_logger.LogInformation("download complete: {DownloadPath}", path);
    return partial;
}

void UpdateService::VerifySignature(std::string_view signatureText, const Blake2b512Digest& fileHash,
                                    const std::string& appName, const std::string& appVersion) const {
    const auto key = MinisignPublicKey::Parse(m_options.PublicKey);
    MinisignSignature signature;
    try {
        signature = MinisignSignature::Parse(signatureText);
    } catch (const Platform::FormatException& e) {
        throw InstallerRefused("its signature is malformed: " + std::string(e.what()));
    }
    switch (MinisignVerifier(key).Verify(signature, fileHash)) {
    case MinisignVerifier::Verdict::Valid:
        break;
    case MinisignVerifier::Verdict::OtherKey: {
        MinisignPublicKey other;
        other.KeyId = signature.KeyId;
        throw InstallerRefused("it is signed by another key: " + other.KeyIdText());
    }
    case MinisignVerifier::Verdict::FileMismatch:
        throw InstallerRefused("it does not match its signature");
    case MinisignVerifier::Verdict::TrustedCommentMismatch:
        throw InstallerRefused("its trusted comment does not match its signature");
    }

    // The signed trusted comment is "<product> <version>".
    const std::string& comment = signature.TrustedComment;
    const auto space = comment.rfind(' ');
    const auto signedVersion =
        space == std::string::npos ? std::nullopt : ParseVersion(std::string_view(comment).substr(space + 1));
    if (!signedVersion)
        throw InstallerRefused("its trusted comment names no product and version: " + comment);
    if (comment.substr(0, space) != appName)
        throw InstallerRefused("it is signed for another product: " + comment);
    if (!(*signedVersion > RunningVersion(appVersion)))
        throw InstallerRefused("its version " + comment.substr(space + 1) + " is not newer than " +
                               appVersion);
}

bool UpdateService::StartInstallation(const std::string& path) {
    return m_shellOpener->Open(path);
}

std::string UpdateService::FileNameFromAddress(const std::string& address) {
    if (!Http::HttpClient::IsAbsoluteAddress(address))
        throw Platform::FormatException("Invalid URI: The format of the URI could not be determined.");
    CURLU* url = curl_url();
    if (!url)
        throw std::bad_alloc();
    std::string path;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PATH, &text, 0) == CURLUE_OK && text) {
        path = text;
        curl_free(text);
    }
    curl_url_cleanup(url);

    const auto slash = path.rfind('/');
    const std::string name = Unescape(slash == std::string::npos ? path : path.substr(slash + 1));
    if (name.empty())
        throw Platform::IOException("The download address names no file.");
    if (name == "." || name == ".." || name.find('/') != std::string::npos || !IsShowableName(name))
        throw Platform::IOException("The download address names no usable file.");
    if (name.size() > NAME_MAX)
        throw Platform::IOException("The download address names a file longer than " +
                                    std::to_string(NAME_MAX) + " bytes.");
    return name;
}

} // namespace Tallowmere::UpdateClient::Services
