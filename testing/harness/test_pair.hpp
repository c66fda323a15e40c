// The host side of the interface tests: one host kernel running a test server and the client
// program, and the call that runs one of the client's cases. The server's launch call carries
// the create-endpoint and create-signal caps and is answered with its harness cap; the client's
// carries the create-endpoint and create-signal caps, that harness cap and the launch caps of
// the launchable processes, in that order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/host_kernel.hpp"

namespace Vorn::Testing::Harness {

struct Pair_Options {
    std::string Server{};     // the test server's executable; empty for none
    std::string Client{};     // the client program's executable
    std::string Launchable{}; // a program started this many times, not launched
    int Launchable_Count = 0;
};

class Test_Pair {
  public:
    explicit Test_Pair(const Pair_Options& options);
    Test_Pair(const Test_Pair&) = delete;
    Test_Pair& operator=(const Test_Pair&) = delete;

    // Empty once both programs are started and launched; otherwise why not.
    const std::string& Setup_Failure() const { return setup_failure_; }

    // Runs the named case in the client: an empty text when it passed, otherwise what failed
    // (with the end of any process that ended meanwhile).
    std::string Run(std::string_view case_name);

    Host_Kernel::Kernel& Kernel() { return kernel_; }

  private:
    bool Call_And_Wait(Host_Kernel::Host_Cap cap, Host_Kernel::Message message,
                       Host_Kernel::Received& answer);
    Host_Kernel::Process_Id Start(const std::string& name, const std::string& executable);

    Host_Kernel::Kernel kernel_;
    Host_Kernel::Process_Id server_ = 0;
    Host_Kernel::Process_Id client_ = 0;
    std::string setup_failure_;
    std::vector<std::string> ends_;
};

#if defined(VORN_TEST_SERVER) && defined(VORN_TEST_CLIENT)
// The usual pair of a family's test (harness.cmake defines both paths): its test server and
// its client program, with nothing launchable.
inline Pair_Options Server_And_Client() {
    Pair_Options options;
    options.Server = VORN_TEST_SERVER;
    options.Client = VORN_TEST_CLIENT;
    return options;
}
#endif

// Runs the case in a new pair and reports what failed as a gtest failure.
#define VORN_EXPECT_CASE(OPTIONS, NAME)                                                            \
    do {                                                                                           \
        ::Vorn::Testing::Harness::Test_Pair pair_(OPTIONS);                                        \
        ASSERT_EQ(pair_.Setup_Failure(), "");                                                      \
        EXPECT_EQ(pair_.Run(NAME), "");                                                            \
    } while (false)

} // namespace Vorn::Testing::Harness
