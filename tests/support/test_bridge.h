#pragma once
// The inference bridge of a test program. The program's main registers one `BridgeEnvironment`;
// the first test that asks for the bridge makes it, and the environment shuts it down after the
// last test, before static destruction (ONNX Runtime's threads must not outlive main).

#include "core/inference_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <memory>

namespace inkshade::test {

class BridgeEnvironment final : public ::testing::Environment {
public:
    BridgeEnvironment() { current() = this; }
    ~BridgeEnvironment() override { current() = nullptr; }

    // The bridge, made on first use; the same one for every test of the run.
    static InferenceBridge& bridge() {
        BridgeEnvironment* environment = current();
        if (!environment) {
            std::fputs("the test program's main registers no BridgeEnvironment\n", stderr);
            std::abort();
        }
        if (!environment->bridge_) environment->bridge_ = std::make_unique<InferenceBridge>();
        return *environment->bridge_;
    }

    // Waits for the bridge's queued calls and releases whatever sessions and tensors are left.
    void TearDown() override { bridge_.reset(); }

private:
    static BridgeEnvironment*& current() {
        static BridgeEnvironment* environment = nullptr;
        return environment;
    }

    std::unique_ptr<InferenceBridge> bridge_;
};

// The inference bridge of the test program.
inline InferenceBridge& bridge() { return BridgeEnvironment::bridge(); }

}  // namespace inkshade::test
