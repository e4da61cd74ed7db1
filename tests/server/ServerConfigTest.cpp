/*
 * Checks how the server's port is read from its ini file, and which contents fall back to 8080: no
 * file, no usable number, or the key in another section.
 */
#include <gtest/gtest.h>

#include "server/ServerConfig.h"
#include "support/ServerProcess.h"

namespace quarzel::server {
namespace {

TEST(ServerPort, ReadFromTheServerIniFile) {
    // Out of range numbers wrap instead of falling back: 70000 - 65536 = 4464, and -1 becomes
    // 65535.
    struct Case {
        const char* ini;  // nullptr: no file
        std::uint16_t port;
    } cases[] = {
        {nullptr, 8080},
        {"[CONFIG]\r\nPorta=8081\r\n", 8081},
        {"[config]\nporta = 8082\n", 8082},
        {"[CONFIG]\r\nPorta=70000\r\n", 4464},  // the low 16 bits
        {"[CONFIG]\r\nPorta=65536\r\n", 0},
        {"[CONFIG]\r\nPorta=-1\r\n", 65535},
        {"[CONFIG]\r\nPorta=otto\r\n", 8080},
        {"[CONFIG]\r\nPorta=\r\n", 8080},
        {"[CONFIG]\r\nUtente=1\r\n", 8080},
        {"[ALTRO]\r\nPorta=9000\r\n", 8080},
    };
    for (const auto& c : cases) {
        test::TempDir home;
        if (c.ini) home.Write(std::string(kServerIniName), c.ini);
        EXPECT_EQ(ReadServerPort(home.Path()), c.port) << (c.ini ? c.ini : "(no file)");
    }
}

}  // namespace
}  // namespace quarzel::server
