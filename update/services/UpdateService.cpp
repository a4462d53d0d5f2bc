#include "update/services/UpdateService.h"

#include "platform/Exceptions.h"
#include "platform/os/RandomGuid.h"
#include "platform/os/TempFolder.h"
#include "update/http/HttpStatus.h"
#include "update/services/Sha256.h"

#include <curl/curl.h>

#include <cerrno>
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
                                           std::stop_token cancellation) {
    auto client = m_httpClientFactory->CreateClient(HttpClientName);

    Http::HttpRequestMessage message;
    message.Method = "POST";
    message.RequestUri = RequestPath;
    message.Headers.push_back({"X-Correlation-Id", Platform::Os::RandomGuid::NewText()});
    message.Headers.push_back({"X-Session-Id", m_sessionId});
    message.Content = Http::HttpContent{UpdateJsonContext::Default().UpdateRequestInfo().Serialize(request),
                                        "application/json", "utf-8"};
    message.MaxBufferedContentBytes = m_options.MaxAnswerBytes;

    const auto response = client.Send(message, cancellation);
    if (!response.IsSuccessStatusCode()) {
        m_logger.LogError("API error {StatusCode} for {Type}: {Body}",
                          Http::HttpStatus::Name(response.StatusCode), request.Type.value_or(std::string()),
                          response.Body);
        return std::nullopt;
    }
    return typeInfo.Deserialize(response.Body);
}

std::optional<Models::VersionInfo> UpdateService::CheckForUpdate(const std::string& appName,
                                                                 const std::string& appVersion,
                                                                 std::stop_token cancellation) {
    try {
        UpdateRequest request;
        request.AppName = appName;
        request.AppVersion = appVersion;
        request.ClientId = m_clientIdService->GetClientId();
        request.Type = "update_check";

        const auto answer =
            PostUpdate(request, UpdateJsonContext::Default().UpdateCheckResponseInfo(), cancellation);
        const bool available = answer && answer->UpdateAvailable;
        m_logger.LogInformation("Checking for updates for {App}. Update available: {UpdateAvailable}",
                                appName, available);
        if (!available)
            return std::nullopt;
        return Models::VersionInfo{answer->ReleaseNotes.value_or(std::string()), answer->UpdateAvailable,
                                   answer->IsCriticalUpdate};
    } catch (...) {
        m_logger.LogError(std::current_exception(), "Update check for {App} failed", appName);
        return std::nullopt;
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

        const auto answer =
            PostUpdate(request, UpdateJsonContext::Default().UpdateDownloadResponseInfo(), cancellation);
        if (!answer)
            return false;
        const std::string path = DownloadFile(*answer, cancellation);
        m_logger.LogInformation("Requesting download for {App}. Download successful: {DownloadSuccessful}.",
                                appName, !IsBlank(path));
        return StartInstallation(path);
    } catch (...) {
        m_logger.LogError(std::current_exception(), "Failed to download and install update for {App}",
                          appName);
        return false;
    }
}

std::string UpdateService::DownloadFile(const UpdateDownloadResponse& answer, std::stop_token cancellation) {
    auto client = m_httpClientFactory->CreateClient(HttpClientName);
    m_logger.LogInformation("downloading update installer");

    const std::string address = answer.DownloadUrl.value_or(std::string());
    PartialDownload partial(m_options.TempFolder.empty() ? Platform::Os::TempFolder::Path()
                                                         : m_options.TempFolder);
    Sha256 hash;

    Http::HttpRequestMessage message;
    message.Method = "GET";
    message.RequestUri = address;
    message.MaxBufferedContentBytes = m_options.MaxAnswerBytes;
    if (answer.Size)
        message.MaxStreamedContentBytes = *answer.Size;
    std::uint64_t received = 0;
    message.ContentSink = [&](std::string_view bytes) {
        partial.Write(bytes);
        hash.Update(bytes);
        received += bytes.size();
    };

    const auto response = client.Send(message, cancellation);
    response.EnsureSuccessStatusCode();

    const std::string fileName = FileNameFromAddress(address);
    if (answer.Size && received != *answer.Size)
        throw Platform::InvalidDataException("The installer is " + std::to_string(received) +
                                             " bytes long; the update service announced " +
                                             std::to_string(*answer.Size) + ".");
    if (answer.Sha256 && hash.FinishHex() != *answer.Sha256)
        throw Platform::InvalidDataException(
            "The installer does not match the SHA-256 hash that the update service announced.");

    const std::string path = partial.Complete(fileName).string();
    m_logger.LogInformation("download complete: {DownloadPath}", path);
    return path;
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
        name.find('\0') != std::string::npos)
        throw Platform::IOException("The download address names no usable file.");
    return name;
}

} // namespace Tallowmere::UpdateClient::Services
