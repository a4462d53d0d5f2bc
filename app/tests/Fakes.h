/*
 * Fake implementations of the telemetry source, sim monitor, file picker, settings, theme and
 * update services, plus a Variable helper that builds a TelemetryVariableInfo with defaults. Each
 * fake has public fields that a test sets beforehand to choose results, or reads afterwards to see
 * what was called. The source and monitor setters store the new state before raising the
 * interface's change event. The source and update fakes guard, with a mutex, the state that
 * another thread may read.
 */
#pragma once
// Stand-ins for the services the view models use, for tests. All of them are driven by the test on the UI
// thread unless a test raises an event from another thread on purpose.
#include "Services/IFilePickerService.h"
#include "Services/ISettingsService.h"
#include "Services/IThemeService.h"
#include "core/services/ISimMonitor.h"
#include "update/services/IUpdateService.h"

#include "core/services/ITelemetrySourceService.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Quorvane::Tests {

using Core::Models::TelemetryVariableInfo;
using Core::Models::VariableBaseType;

// The defaults give a scalar Float with no units or description, so Variable("Speed") has BaseType
// Float and Length 1 and a test names only what it checks.
inline TelemetryVariableInfo Variable(std::string name, VariableBaseType type = VariableBaseType::Float,
                                      int length = 1, std::string units = {}, std::string description = {}) {
    TelemetryVariableInfo v;
    v.Name = std::move(name);
    v.BaseType = type;
    v.Length = length;
    v.Units = std::move(units);
    v.Description = std::move(description);
    return v;
}

// Request only records each requested path. Status, kind, path and error change only through
// SetState.
class FakeSource final : public Core::Services::ITelemetrySourceService {
public:
    void Request(std::optional<std::string> path) override { Requests.push_back(std::move(path)); }
    Core::Services::SourceStatus Status() const override { return status; }
    Core::Services::SourceKind Kind() const override { return kind; }
    std::optional<std::string> FilePath() const override { return filePath; }
    std::optional<std::string> ErrorMessage() const override { return errorMessage; }
    // The shared pointer is copied under the lock, so a reader on another thread gets either the
    // old list or the new one whole. The list is const and is never changed in place.
    Core::Services::VariableList Variables() const override {
        std::lock_guard lock(mutex);
        return variables;
    }
    std::optional<std::string> SessionYaml() const override {
        std::lock_guard lock(mutex);
        return yaml;
    }
    std::optional<std::string> SessionYamlNotice() const override {
        std::lock_guard lock(mutex);
        return yamlNotice;
    }

    // Omitted arguments reset the path and error to empty and the kind to Live, so each call
    // states the whole state. StateChanged is raised only after all four fields are set.
    void SetState(Core::Services::SourceStatus s,
                  Core::Services::SourceKind k = Core::Services::SourceKind::Live,
                  std::optional<std::string> path = {}, std::optional<std::string> error = {}) {
        status = s;
        kind = k;
        filePath = std::move(path);
        errorMessage = std::move(error);
        StateChanged.Raise(*this);
    }
    // The lock covers only the swap, and VariablesChanged is raised after it is released. This way
    // a handler that calls Variables does not block on this non-recursive mutex.
    void SetVariables(std::vector<TelemetryVariableInfo> list) {
        {
            std::lock_guard lock(mutex);
            variables = std::make_shared<const std::vector<TelemetryVariableInfo>>(std::move(list));
        }
        VariablesChanged.Raise(*this);
    }
    // The text and notice are replaced together, so a call without a notice clears an earlier one.
    void SetYaml(std::optional<std::string> text, std::optional<std::string> notice = {}) {
        {
            std::lock_guard lock(mutex);
            yaml = std::move(text);
            yamlNotice = std::move(notice);
        }
        SessionYamlChanged.Raise(*this);
    }

    // Every Request call appends here in order, empty paths included.
    std::vector<std::optional<std::string>> Requests;

private:
    mutable std::mutex mutex;
    Core::Services::SourceStatus status = Core::Services::SourceStatus::WaitingForSim;
    Core::Services::SourceKind kind = Core::Services::SourceKind::Live;
    std::optional<std::string> filePath;
    std::optional<std::string> errorMessage;
    // The list starts as an empty list rather than a null pointer, and SetVariables always makes a
    // new one, so Variables never returns null.
    Core::Services::VariableList variables = std::make_shared<const std::vector<TelemetryVariableInfo>>();
    std::optional<std::string> yaml;
    std::optional<std::string> yamlNotice;
};

class FakeSimMonitor final : public Core::Services::ISimMonitor {
public:
    bool IsActive() const noexcept override { return active.load(); }
    // The flag is stored before Changed is raised, so handlers read the new value.
    void Set(bool value) {
        active = value;
        Changed.Raise(*this);
    }

private:
    // The flag is atomic so IsActive can be read from another thread while the test calls Set.
    std::atomic<bool> active{false};
};

class FakeFilePicker final : public Services::IFilePickerService {
public:
    // With fail set, both pickers throw instead of returning. Otherwise the open picker returns
    // openResult as set, empty or not.
    std::optional<QString> PickTelemetryFileAsync() override {
        if (fail)
            throw std::runtime_error("no window");
        return openResult;
    }
    std::optional<QString> PickSaveFileAsync(const QString& name, const QString& label,
                                             const QString& ext) override {
        // The call is recorded before the fail check, so a failing save still appears in
        // SaveCalls.
        SaveCalls.push_back({name, label, ext});
        if (fail)
            throw std::runtime_error("no window");
        return saveResult;
    }
    struct SaveCall {
        QString Name, Label, Extension;
    };
    std::vector<SaveCall> SaveCalls;
    std::optional<QString> openResult;
    std::optional<QString> saveResult;
    bool fail = false;
};

class FakeSettings final : public Services::ISettingsService {
public:
    Services::AppSettings Current() const override { return current; }
    // Each call is counted, even with unchanged settings, so a test can tell how many writes were
    // made.
    void Save(const Services::AppSettings& settings) override {
        current = settings;
        ++saves;
    }
    Services::AppSettings current;
    int saves = 0;
};

class FakeTheme final : public Services::IThemeService {
public:
    // Window is always null, and SetWindow and Apply do nothing. Only the chosen theme is tracked.
    Services::IThemedWindow* Window() const override { return nullptr; }
    void SetWindow(Services::IThemedWindow*) override {}
    Services::ElementTheme Theme() const override { return theme; }
    // Every call is appended to SetThemes, repeats included, while theme holds the last one.
    void SetTheme(Services::ElementTheme t) override {
        theme = t;
        SetThemes.push_back(t);
    }
    void Apply() override {}
    Services::ElementTheme theme = Services::ElementTheme::Default;
    std::vector<Services::ElementTheme> SetThemes;
};

class FakeUpdates final : public Tallowmere::UpdateClient::Services::IUpdateService {
public:
    // Each check records "app version" under the lock and ignores the stop token. It returns
    // Failure when checkFails is set, and otherwise checkResult with false as the second value.
    Tallowmere::UpdateClient::Services::UpdateCheckResult
    CheckForUpdate(const std::string& app, const std::string& version, std::stop_token) override {
        std::lock_guard lock(mutex);
        Calls.push_back(app + " " + version);
        if (checkFails)
            return Tallowmere::UpdateClient::Services::UpdateCheckResult::Failure();
        return {checkResult, false};
    }
    Tallowmere::UpdateClient::Services::InstallOutcome
    DownloadAndInstall(const std::string& app, const std::string& version, std::stop_token token,
                       Tallowmere::UpdateClient::Services::DownloadProgressHandler progress) override {
        // The progress steps are copied under the lock and reported after it is released, so a
        // handler that touches Calls does not deadlock. Steps are skipped when no handler is
        // given.
        std::vector<Tallowmere::UpdateClient::Services::DownloadProgress> steps;
        {
            std::lock_guard lock(mutex);
            Calls.push_back("install " + app + " " + version);
            steps = installProgress;
        }
        for (const auto& step : steps)
            if (progress)
                progress(step);
        // The wait's predicate is always false, so it returns only once the token is asked to
        // stop. The local mutex m exists only to satisfy the wait's lock argument. The
        // cancellation is then recorded and Cancelled returned.
        if (holdInstall) {
            std::mutex m;
            std::unique_lock lock(m);
            std::condition_variable_any().wait(lock, token, [] { return false; });
            std::lock_guard record(mutex);
            Calls.push_back("install cancelled");
            return Tallowmere::UpdateClient::Services::InstallOutcome::Cancelled;
        }
        // Without holdInstall the result is installOutcome, which is DownloadFailed unless the
        // test changes it.
        return installOutcome;
    }
    // Guards Calls and installProgress against checks or installs made from another thread.
    std::mutex mutex;
    std::vector<std::string> Calls;
    std::optional<Tallowmere::UpdateClient::Models::VersionInfo> checkResult;
    bool checkFails = false; // the check could not be made
    Tallowmere::UpdateClient::Services::InstallOutcome installOutcome =
        Tallowmere::UpdateClient::Services::InstallOutcome::DownloadFailed;
    // What the install reports before it ends; with `holdInstall` it then waits until it is cancelled.
    std::vector<Tallowmere::UpdateClient::Services::DownloadProgress> installProgress;
    bool holdInstall = false;
};

} // namespace Quorvane::Tests
