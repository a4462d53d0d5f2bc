#pragma once
// The update client's working part: checks for an update and downloads and starts the installer, through the
// named HTTP client "UpdateService".
//
// Every request is a POST of an UpdateRequest to "/v1/update" with a fresh "X-Correlation-Id" and the
// launch's "X-Session-Id"; nothing else identifies the client but "client_id" in the body. The answers'
// bodies are accepted up to `MaxAnswerBytes`.
//
// The installer is fetched only from an https address (the HTTP client refuses anything else, redirects
// included), streamed into a new private folder (0700) in the temporary folder as a 0600 file, checked
// against the "size" and "sha256" the service announced when it announced them, and only then given its name,
// the last segment of the address's path, unescaped; a name that is empty, "." or "..", or holds a '/' is
// refused. The file is handed to the shell opener as an absolute path, never through a shell. A failed
// download leaves nothing behind; a downloaded installer is never deleted.
//
// The operations block on the network; call them from a worker thread. The object keeps no mutable state, so
// several calls may run at once.
#include "platform/logging/Logger.h"
#include "platform/os/ShellOpener.h"
#include "update/http/HttpClientFactory.h"
#include "update/models/UpdateDownloadResponse.h"
#include "update/models/UpdateJsonContext.h"
#include "update/models/UpdateRequest.h"
#include "update/services/IClientIdService.h"
#include "update/services/IUpdateService.h"

#include <filesystem>
#include <memory>

namespace Tallowmere::UpdateClient::Services {

struct UpdateServiceOptions {
    /// Where installers are written; empty for the user's temporary folder, looked up at each download.
    std::filesystem::path TempFolder;
    /// The largest answer body read from "/v1/update" (success or error).
    std::uint64_t MaxAnswerBytes = 1024 * 1024;
};

class UpdateService final : public IUpdateService {
public:
    static constexpr const char* HttpClientName = "UpdateService";
    static constexpr const char* RequestPath = "/v1/update";

    UpdateService(std::shared_ptr<const Http::HttpClientFactory> httpClientFactory,
                  Platform::Logging::Logger logger, std::shared_ptr<IClientIdService> clientIdService,
                  std::string sessionId,
                  std::shared_ptr<Platform::Os::IShellOpener> shellOpener =
                      std::make_shared<Platform::Os::XdgShellOpener>(),
                  UpdateServiceOptions options = {});

    std::optional<Models::VersionInfo> CheckForUpdate(const std::string& appName,
                                                      const std::string& appVersion,
                                                      std::stop_token cancellation = {}) override;
    bool DownloadAndInstall(const std::string& appName, const std::string& appVersion,
                            std::stop_token cancellation = {}) override;

    /// The installer's file name for a download address (see above). Throws FormatException for an address
    /// that is not absolute and IOException when it names no usable file.
    static std::string FileNameFromAddress(const std::string& address);

private:
    template <typename T>
    std::optional<T> PostUpdate(const Models::UpdateRequest& request, const Models::JsonTypeInfo<T>& typeInfo,
                                std::stop_token cancellation);
    std::string DownloadFile(const Models::UpdateDownloadResponse& answer, std::stop_token cancellation);
    bool StartInstallation(const std::string& path);

    std::shared_ptr<const Http::HttpClientFactory> m_httpClientFactory;
    Platform::Logging::Logger m_logger;
    std::shared_ptr<IClientIdService> m_clientIdService;
    std::string m_sessionId;
    std::shared_ptr<Platform::Os::IShellOpener> m_shellOpener;
    UpdateServiceOptions m_options;
};

} // namespace Tallowmere::UpdateClient::Services
