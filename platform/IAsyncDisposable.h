#pragma once
// Something that is ended by an explicit shutdown, which may take time and may report a failure. The
// implementation's destructor calls `DisposeAsync` when nobody did, and never throws.
namespace Platform {

class IAsyncDisposable {
public:
    virtual ~IAsyncDisposable() = default;
    /// Releases everything; throws the failure of the shutdown, after releasing what it can. A second call
    /// does nothing.
    virtual void DisposeAsync() = 0;
};

} // namespace Platform
