/*
 * Checks the dependency container through its public calls. Singleton factories run lazily and
 * only once, and an alias resolves to the same singleton as its target. Transient factories build
 * a new object for each request. A missing service is null from GetService but an error from
 * GetRequiredService, and a factory that asks for its own type is reported as circular. Several
 * registrations of one type all come back from GetServices in registration order, and the last one
 * answers single lookups.
 */
#include "platform/hosting/ServiceProvider.h"
#include "tests/support/ThrowsMessage.h"

#include <gtest/gtest.h>

using namespace Platform::Hosting;

namespace {
struct IGreeter {
    virtual ~IGreeter() = default;
    virtual std::string Greet() = 0;
};
struct Greeter : IGreeter {
    std::string Greet() override { return "hello"; }
};
struct UsesGreeter {
    explicit UsesGreeter(std::shared_ptr<IGreeter> g) : greeter(std::move(g)) {}
    std::shared_ptr<IGreeter> greeter;
};
struct Loop {};
} // namespace

TEST(ServiceProvider, SingletonsAreMadeOnceOnFirstUseAndAliasesShareThem) {
    int made = 0;
    ServiceCollection services;
    services.AddSingleton<Greeter>([&](ServiceProvider&) {
        ++made;
        return std::make_shared<Greeter>();
    });
    services.AddSingletonAlias<IGreeter, Greeter>();
    services.AddTransient<UsesGreeter>(
        [](ServiceProvider& sp) { return std::make_shared<UsesGreeter>(sp.GetRequiredService<IGreeter>()); });
    auto sp = services.BuildServiceProvider();
    // Building the provider must not run any factory; the count moves only on the first request
    // that reaches Greeter, here through the IGreeter alias inside the transient factory.
    EXPECT_EQ(made, 0);
    auto a = sp->GetRequiredService<UsesGreeter>();
    auto b = sp->GetRequiredService<UsesGreeter>();
    EXPECT_NE(a, b);                 // transient
    EXPECT_EQ(a->greeter, b->greeter); // the one singleton
    // Resolving the concrete type directly gives the very instance the alias handed out, so the
    // factory count stays at one after three lookups.
    EXPECT_EQ(a->greeter.get(), sp->GetRequiredService<Greeter>().get());
    EXPECT_EQ(made, 1);
}

TEST(ServiceProvider, MissingAndCircularServicesAreClearErrors) {
    ServiceCollection services;
    // The factory asks for its own type, so resolving Loop re-enters itself; the provider is
    // expected to detect this and throw instead of recursing without end.
    services.AddSingleton<Loop>([](ServiceProvider& sp) { return sp.GetRequiredService<Loop>(); });
    auto sp = services.BuildServiceProvider();
    EXPECT_EQ(sp->GetService<Greeter>(), nullptr);
    EXPECT_THROW_MSG(sp->GetRequiredService<Greeter>(), Platform::InvalidOperationException,
                     "No service for type '(anonymous namespace)::Greeter' has been registered.");
    EXPECT_THROW_MSG(sp->GetRequiredService<Loop>(), Platform::InvalidOperationException,
                     "A circular dependency was detected for the service of type '(anonymous namespace)::Loop'.");
}

TEST(ServiceProvider, GetServicesReturnsEveryRegistrationInOrder) {
    ServiceCollection services;
    auto first = std::make_shared<Greeter>();
    auto second = std::make_shared<Greeter>();
    services.AddSingleton<IGreeter>(first).AddSingleton<IGreeter>(second);
    auto sp = services.BuildServiceProvider();
    EXPECT_EQ(sp->GetServices<IGreeter>(), (std::vector<std::shared_ptr<IGreeter>>{first, second}));
    EXPECT_EQ(sp->GetRequiredService<IGreeter>(), second); // the last one wins
}
