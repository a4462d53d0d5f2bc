#pragma once
// A data provider over an image in memory, for tests and fuzzing. `OnRead` runs before each copy out of the
// image, so a test can play a writer that changes the image in the middle of a read.
#include "sdk/data_providers/DataProviderBase.h"

#include <cstring>
#include <functional>

namespace Quorvane::TestSupport {

class MemoryDataProvider final : public Tallowmere::Corvexa::DataProviders::DataProviderBase {
public:
    using ReadHook = std::function<void(std::vector<std::byte>& image, std::int64_t offset, std::size_t length)>;

    MemoryDataProvider(Platform::Logging::Logger logger, std::vector<std::byte> image,
                       std::string sourceName = "LiveDataProvider")
        : DataProviderBase(std::move(logger), std::move(sourceName)), m_bytes(std::move(image)) {}

    void OpenDataSource() override {
        SetImage(std::make_unique<HookedImage>(*this));
        GetHeader();
    }

    std::vector<std::byte>& Bytes() noexcept { return m_bytes; }
    ReadHook OnRead;

private:
    class HookedImage final : public Tallowmere::Corvexa::DataProviders::ITelemetryImage {
    public:
        explicit HookedImage(MemoryDataProvider& owner) : m_owner(owner) {}
        std::int64_t Size() const noexcept override { return static_cast<std::int64_t>(m_owner.m_bytes.size()); }
        void Read(std::int64_t offset, std::span<std::byte> dest) const override {
            if (m_owner.OnRead)
                m_owner.OnRead(m_owner.m_bytes, offset, dest.size());
            if (!dest.empty())
                std::memcpy(dest.data(), m_owner.m_bytes.data() + offset, dest.size());
        }

    private:
        MemoryDataProvider& m_owner;
    };

    std::vector<std::byte> m_bytes;
};

} // namespace Quorvane::TestSupport
