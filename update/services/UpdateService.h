#pragma once
// The update client's working part: checks for an update and downloads and starts the installer, through the
// named HTTP client "UpdateService".
//
// Every request is a POST of an UpdateRequest to "/v1/update" with a fresh "X-Correlation-Id" and the
// launch's "X-Session-Id"; nothing else identifies the client but "client_id" in the body. The answers'
// bodies are accepted up to `MaxAnswerBytes`.
//
// The installer's name is the last segment of the download address's path, unescaped; it is checked before
// anything is fetched, and a name that is empty, "." or "..", longer than 255 bytes, not strict UTF-8, or
// holds a '/', a control character, a line or paragraph separator, a character that reorders the text around
// it (bidirectional marks and overrides) or an invisible one (zero-width space and joiners, the byte order
// mark) refuses the installer. So does a running version that does not parse, since no signed version could
// be compared with it. The installer is fetched only from an https address (the HTTP client refuses anything
// else, redirects included), streamed into a new private folder (0700) in the temporary folder as a 0600
// file, with its progress reported to the caller, and checked against the "size" and "sha256" the service
// announced when it announced them. The client's time-out bounds the installer's and the signature's wait for
// their headers and each silence in their bodies, never their length, so a slow link still brings them; a
// body dripped under that bound ends at the client's low-speed bound. An error status is decided by its
// headers: the client reads an error page only up to its limit and for a few seconds, so a signature
// answered with one is missing, and an installer or update check answered with one fails with its status,
// whatever the length or pace of the page; only a signature that arrives is held to `MaxSignatureBytes`.
// "size" and "sha256" only catch a broken transfer, since they come from the same server as the address; what
// makes an installer trusted is its detached minisign signature, fetched from the download address's text
// with ".minisig" appended to its path byte for byte (query kept), made with the key in `PublicKey`, of the
// prehashed form, and with the trusted comment "<application name> <version>" naming this application and a
// version newer than the running one ("Quorvane 1.4.0"), so an older signed installer cannot be replayed.
// Every refusal (name, running version, size, SHA-256, a missing, oversized, malformed or wrong signature,
// one by another key or one for another product or an older version) gives `Refused` with one line that names
// the check and the address. Only then is the file named and handed to the shell opener as an absolute path,
// never through a shell; a cancellation up to that hand-over keeps it from starting, and the progress handler
// hears of the hand-over (`DownloadProgress::StartingInstaller`) before the opener runs. A failed, refused,
// cancelled or unstarted attempt leaves neither file nor folder behind; an installer that was started is
// never deleted. An error answer's body is logged to its first 4 KiB, saying when the client did not read
// all of it.
//
// The check reports a failure apart from "no update" (`UpdateCheckResult`). The POST to "/v1/update" is never
// redirected off its own origin, so the client identifier and the two headers reach no other host; the
// downloads may be redirected, to https addresses only, and carry no header of ours.
//
// The operations block on the network; call them from a worker thread. The object keeps no mutable state, so
// several calls may run at once.
#include "platform/logging/Logger.h"
#include "platform/os/ShellOpener.h"
#include "update/Constants.h"
#include "update/http/HttpClientFactory.h"
#include "update/models/UpdateDownloadResponse.h"
#include "update/models/UpdateJsonContext.h"
#include "update/models/UpdateRequest.h"
#include "update/services/IClientIdService.h"
#include "update/services/IUpdateService.h"
#include "update/services/MinisignVerifier.h"

#include <filesystem>
#include <memory>

namespace Tallowmere::UpdateClient::Services {

class InstallerDownload;

struct UpdateServiceOptions {
    /// Where installers are written; empty for the user's temporary folder, looked up at each download.
    std::filesystem::path TempFolder;
    /// The largest answer body read from "/v1/update" (success or error).
    std::uint64_t MaxAnswerBytes = 1024 * 1024;
    /// The minisign public key installers must be signed with (the base64 line, or a whole ".pub" file).
    std::string PublicKey = std::string(Constants::UpdatePublicKey);
    /// The largest signature file accepted; a larger one refuses the installer.
    std::uint64_t MaxSignatureBytes = 64 * 1024;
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

    UpdateCheckResult CheckForUpdate(const std::string& appName, const std::string& appVersion,
                                     std::stop_token cancellation = {}) override;
    InstallOutcome DownloadAndInstall(const std::string& appName, const std::string& appVersion,
                                      std::stop_token cancellation = {},
                                      DownloadProgressHandler progress = {}) override;

    /// The installer's file name for a download address (see above). Throws FormatException for an address
    /// that is not absolute and IOException when it names no usable file.
    static std::string FileNameFromAddress(const std::string& address);

private:
    /// The answer, or none for a JSON null and for an error status (then `errorStatus` is set, and the
    /// status is logged).
    template <typename T>
    std::optional<T> PostUpdate(const Models::UpdateRequest& request, const Models::JsonTypeInfo<T>& typeInfo,
                                std::stop_token cancellation, bool& errorStatus);
    /// The named installer, which is removed with the object unless kept. Throws InstallerRefused when a
    /// check refuses it (its name, before anything is fetched; its size, SHA-256 or signature).
    std::unique_ptr<InstallerDownload> DownloadFile(const Models::UpdateDownloadResponse& answer,
                                                    const std::string& appName, const std::string& appVersion,
                                                    std::stop_token cancellation,
                                                    const DownloadProgressHandler& progress);
    /// Throws InstallerRefused unless the signature text admits the file with this hash.
    void VerifySignature(std::string_view signatureText, const Blake2b512Digest& fileHash,
                         const std::string& appName, const std::string& appVersion) const;
    bool StartInstallation(const std::string& path);

    std::shared_ptr<const Http::HttpClientFactory> m_httpClientFactory;
    Platform::Logging::Logger m_logger;
    std::shared_ptr<IClientIdService> m_clientIdService;
    std::string m_sessionId;
    std::shared_ptr<Platform::Os::IShellOpener> m_shellOpener;
    UpdateServiceOptions m_options;
};

} // namespace Tallowmere::UpdateClient::Services
