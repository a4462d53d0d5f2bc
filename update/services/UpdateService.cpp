#include "update/services/UpdateService.h"

#include "platform/Exceptions.h"
#include "platform/os/RandomGuid.h"
#include "platform/os/TempFolder.h"
#include "update/http/HttpStatus.h"
#include "update/services/Sha256.h"

#include <curl/curl.h>

#include <cerrno>
#include <charconv>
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

// Whether a file name holds a control character (C0, DEL, C1) or a character that reorders text shown
// around it (bidirectional marks, embeddings, overrides and isolates), matched as UTF-8. Such a name can
// make the installer look like another file in a file manager or a log.
bool HoldsControlOrBidiCharacter(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        const auto next = [&](std::size_t k) {
            return i + k < name.size() ? static_cast<unsigned char>(name[i + k]) : 0;
        };
        if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) // U+0080..U+009F
            return true;
        if (c == 0xD8 && next(1) == 0x9C) // U+061C ARABIC LETTER MARK
            return true;
        if (c == 0xE2 && next(1) == 0x80 &&
            (next(2) == 0x8E || next(2) == 0x8F ||
             (next(2) >= 0xAA && next(2) <= 0xAE))) // U+200E/F, U+202A..E
            return true;
        if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) // U+2066..U+2069
            return true;
    }
    return false;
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

// The signature's address: ".minisig" appended to the download address's path, its query kept (a signed
// download link keeps working), its fragment dropped (it is never sent).
std::string SignatureAddress(const std::string& address) {
    CURLU* url = curl_url();
    if (!url)
        throw std::bad_alloc();
    std::string result;
    char* path = nullptr;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PATH, &path, 0) == CURLUE_OK && path &&
        curl_url_set(url, CURLUPART_PATH, (std::string(path) + ".minisig").c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text)
        result = text;
    curl_free(path);
    curl_free(text);
    curl_url_cleanup(url);
    if (result.empty())
        throw Platform::FormatException("Invalid URI: The format of the URI could not be determined.");
    return result;
}

// The download's working file and folder, removed unless the download completes.
class PartialDownload {
public:
    explicit PartialDownload(const std::filesystem::path& parent)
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
    ~PartialDownload() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept) {
            ::unlink(m_path.c_str());
            ::rmdir(m_folder.c_str());
        }
    }
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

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

    /// Flushes, closes and gives the file its name; gives the final path.
    std::filesystem::path Complete(const std::string& fileName) {
        if (::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0)
            throw Platform::IOException("Could not finish the installer file: " +
                                        std::string(std::strerror(errno)));
        const auto target = m_folder / fileName;
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            throw Platform::IOException("Could not name the installer file '" + target.string() +
                                        "': " + std::strerror(errno));
        m_kept = true;
        return target;
    }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_kept = false;
};

} // namespace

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
                          response.Body);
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

bool UpdateService::DownloadAndInstall(const std::string& appName, const std::string& appVersion,
                                       std::stop_token cancellation) {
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
            return false;
        }

        bool errorStatus = false;
        const auto answer = PostUpdate(request, UpdateJsonContext::Default().UpdateDownloadResponseInfo(),
                                       cancellation, errorStatus);
        if (!answer)
            return false;
        const auto path = DownloadFile(*answer, appName, appVersion, cancellation);
        if (!path)
            return false;
        m_logger.LogInformation("Requesting download for {App}. Download successful: {DownloadSuccessful}.",
                                appName, !IsBlank(*path));
        return StartInstallation(*path);
    } catch (...) {
        m_logger.LogError(std::current_exception(), "Failed to download and install update for {App}",
                          appName);
        return false;
    }
}

std::optional<std::string> UpdateService::DownloadFile(const UpdateDownloadResponse& answer,
                                                       const std::string& appName,
                                                       const std::string& appVersion,
                                                       std::stop_token cancellation) {
    auto client = m_httpClientFactory->CreateClient(HttpClientName);
    m_logger.LogInformation("downloading update installer");

    const std::string address = answer.DownloadUrl.value_or(std::string());
    PartialDownload partial(m_options.TempFolder.empty() ? Platform::Os::TempFolder::Path()
                                                         : m_options.TempFolder);
    Sha256 sha256;
    Blake2b512 blake2b;

    Http::HttpRequestMessage message;
    message.Method = "GET";
    message.RequestUri = address;
    message.MaxBufferedContentBytes = m_options.MaxAnswerBytes;
    if (answer.Size)
        message.MaxStreamedContentBytes = *answer.Size;
    std::uint64_t received = 0;
    message.ContentSink = [&](std::string_view bytes) {
        partial.Write(bytes);
        sha256.Update(bytes);
        blake2b.Update(bytes);
        received += bytes.size();
    };

    const auto response = client.Send(message, cancellation);
    response.EnsureSuccessStatusCode();

    const std::string fileName = FileNameFromAddress(address);
    if (answer.Size && received != *answer.Size)
        throw Platform::InvalidDataException("The installer is " + std::to_string(received) +
                                             " bytes long; the update service announced " +
                                             std::to_string(*answer.Size) + ".");
    if (answer.Sha256 && sha256.FinishHex() != *answer.Sha256)
        throw Platform::InvalidDataException(
            "The installer does not match the SHA-256 hash that the update service announced.");

    Http::HttpRequestMessage signatureRequest;
    signatureRequest.Method = "GET";
    signatureRequest.RequestUri = SignatureAddress(address);
    signatureRequest.MaxBufferedContentBytes = m_options.MaxSignatureBytes;
    const auto signature = client.Send(signatureRequest, cancellation);
    if (!signature.IsSuccessStatusCode())
        m_logger.LogError("The update installer's signature is missing: {StatusCode}",
                          Http::HttpStatus::Name(signature.StatusCode));
    if (!signature.IsSuccessStatusCode() ||
        !IsSignedRelease(signature.Body, blake2b.Finish(), appName, appVersion))
        return std::nullopt; // the partial download is removed

    const std::string path = partial.Complete(fileName).string();
    m_logger.LogInformation("download complete: {DownloadPath}", path);
    return path;
}

bool UpdateService::IsSignedRelease(std::string_view signatureText, const Blake2b512Digest& fileHash,
                                    const std::string& appName, const std::string& appVersion) {
    const auto key = MinisignPublicKey::Parse(m_options.PublicKey);
    MinisignSignature signature;
    try {
        signature = MinisignSignature::Parse(signatureText);
    } catch (const Platform::FormatException& e) {
        m_logger.LogError("The update installer's signature is malformed: {Reason}", std::string(e.what()));
        return false;
    }
    switch (MinisignVerifier(key).Verify(signature, fileHash)) {
    case MinisignVerifier::Verdict::Valid:
        break;
    case MinisignVerifier::Verdict::OtherKey: {
        MinisignPublicKey other;
        other.KeyId = signature.KeyId;
        m_logger.LogError("The update installer is signed by another key: {KeyId}", other.KeyIdText());
        return false;
    }
    case MinisignVerifier::Verdict::FileMismatch:
        m_logger.LogError("The update installer does not match its signature");
        return false;
    case MinisignVerifier::Verdict::TrustedCommentMismatch:
        m_logger.LogError("The update installer's trusted comment does not match its signature");
        return false;
    }

    // The signed trusted comment is "<product> <version>".
    const std::string& comment = signature.TrustedComment;
    const auto space = comment.rfind(' ');
    const auto signedVersion =
        space == std::string::npos ? std::nullopt : ParseVersion(std::string_view(comment).substr(space + 1));
    if (!signedVersion) {
        m_logger.LogError("The update installer's trusted comment names no product and version: {Comment}",
                          comment);
        return false;
    }
    if (comment.substr(0, space) != appName) {
        m_logger.LogError("The update installer is signed for another product: {Comment}", comment);
        return false;
    }
    if (!(*signedVersion > ParseVersion(appVersion).value_or(std::vector<std::uint64_t>{}))) {
        m_logger.LogError("The update installer's version {SignedVersion} is not newer than {AppVersion}",
                          comment.substr(space + 1), appVersion);
        return false;
    }
    return true;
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
    if (name == "." || name == ".." || name.find('/') != std::string::npos ||
        HoldsControlOrBidiCharacter(name))
        throw Platform::IOException("The download address names no usable file.");
    return name;
}

} // namespace Tallowmere::UpdateClient::Services
