// The fake device link with the library's all-info version of our choosing, counting the starts of the
// frame service.
#pragma once

#include "fake_link.h"
#include "model/device_link.h"

namespace ks::shell::testing {

// Every export passed to the fake.
class ForwardingLink : public model::DeviceLink {
  public:
    explicit ForwardingLink(model::testing::FakeLink& inner) : inner_(inner) {}
#define KS_FORWARD(Return, Export, Method, Parameters, Arguments, Failure, Calls) \
    Return Method Parameters override {                                           \
        return inner_.Method Arguments;                                           \
    }
    KSLIB_EXPORTS(KS_FORWARD)
#undef KS_FORWARD

  private:
    model::testing::FakeLink& inner_;
};

class VersionedLink final : public ForwardingLink {
  public:
    using ForwardingLink::ForwardingLink;
    uint32_t version = 4;
    int versionCalls = 0;
    uint32_t GetCurrentAllInfoStructureVersion() override {
        ++versionCalls;
        return version;
    }
    int32_t StartProtocolDriver() override {
        ++driverStarts;
        return 1;
    }
    int driverStarts = 0;
};

}  // namespace ks::shell::testing
