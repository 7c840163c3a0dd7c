// How the console reaches the devices: the device link library's exports it uses, and the secure admin
// client for devices in secured mode. Both are interfaces so that the tests can stand in for the devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "kslib.h"
#include "kslib_exports.h"

namespace ks::model {

// The library's exports as the console calls them, one method per line of KSLIB_EXPORTS, with the library's
// arguments and results. An export a stand-in does not override answers as a missing export does (its
// Failure value), so that the tests' fakes write only what they use. IpGetDeviceInfo opens its own
// connection and touches no shared state: the poll cycle runs several at once.
class DeviceLink {
  public:
    virtual ~DeviceLink() = default;

#define KS_DEVICE_LINK_METHOD(Return, Export, Method, Parameters, Arguments, Failure, Calls) \
    virtual Return Method Parameters {                                                       \
        Unused Arguments;                                                                    \
        return Failure;                                                                      \
    }
    KSLIB_EXPORTS(KS_DEVICE_LINK_METHOD)
#undef KS_DEVICE_LINK_METHOD

  private:
    static void Unused(const auto&...) {}
};

// The query and reset of the secured admin port. Several queries may run at once.
class SecureLink {
  public:
    virtual ~SecureLink() = default;
    // 1 when a reply was decrypted into `buffer` (cut to `size`), else 0.
    virtual int SecureQuery(const std::string& address, uint8_t* buffer, std::size_t size) = 0;
    // 1 when the reset message was sent, else 0.
    virtual int SecureReset(const std::string& address) = 0;
};

// A SecureLink over any client with SecureQuery/SecureReset of that shape (ks::web::SecureAdminClient), so
// that this layer needs no web headers.
template <typename Client>
class SecureLinkOver final : public SecureLink {
  public:
    explicit SecureLinkOver(const Client& client) : client_(client) {}
    int SecureQuery(const std::string& address, uint8_t* buffer, std::size_t size) override {
        return client_.SecureQuery(address, buffer, size);
    }
    int SecureReset(const std::string& address) override { return client_.SecureReset(address); }

  private:
    const Client& client_;
};

// The exports as function pointers: filled from the linked library (LinkedKsLibFunctions) or from one
// loaded at run time. A missing entry makes its call fail.
struct KsLibFunctions {
#define KS_FUNCTION_POINTER(Return, Export, Method, Parameters, Arguments, Failure, Calls) \
    decltype(&Export) Method = nullptr;
    KSLIB_EXPORTS(KS_FUNCTION_POINTER)
#undef KS_FUNCTION_POINTER
};

// The library behind the table. Its calls share process-wide tables, so they run one at a time, except those
// that open a connection of their own.
class LibraryDeviceLink final : public DeviceLink {
    // The export under the mutex (unless it has a connection of its own), or the failure value when the
    // library lacks it; applied to the arguments.
    template <int Calls, typename Return, typename... Parameters>
    auto Call(Return (*function)(Parameters...), Return failure) {
        return [this, function, failure](Parameters... arguments) -> Return {
            if (!function) {
                return failure;
            }
            std::unique_lock<std::mutex> lock =
                Calls == KSLIB_CALLS_OWN_CONNECTION ? std::unique_lock<std::mutex>() : std::unique_lock(mutex_);
            return function(arguments...);
        };
    }

  public:
    explicit LibraryDeviceLink(const KsLibFunctions& functions = {}) : functions_(functions) {}
    // The table of a library loaded after the link was handed out; before any call.
    void SetFunctions(const KsLibFunctions& functions) { functions_ = functions; }

#define KS_LIBRARY_METHOD(Return, Export, Method, Parameters, Arguments, Failure, Calls) \
    Return Method Parameters override {                                                  \
        return Call<Calls>(functions_.Method, Return(Failure)) Arguments;                \
    }
    KSLIB_EXPORTS(KS_LIBRARY_METHOD)
#undef KS_LIBRARY_METHOD

  private:
    KsLibFunctions functions_;
    std::mutex mutex_;
};

}  // namespace ks::model
