// Raw print jobs through a real (private) CUPS scheduler to a fake network
// label printer: the exact bytes arrive; each refusal is told apart.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/RawPrinter.h"
#include "support/PrivateCups.h"

namespace quarzel::platform {
namespace {

// Members are constructed in the order declared and before the constructor body runs, so the fake
// printer has its port and the scheduler exists when the queue is added. Destruction goes the
// other way, printer first.
struct RawPrinterTest : ::testing::Test {
    RawPrinterTest() { cups.AddRawQueue("ZEBRA1", label.Port()); }
    test::FakeLabelPrinter label;
    test::PrivateCups cups;
    std::unique_ptr<RawPrinter> printer = CreaStampanteCups();
};

TEST_F(RawPrinterTest, TheBytesReachThePrinterUnchanged) {
    std::string zpl = "^XA^FO50,50^A0N,40^FDPerch\x8A gi\x85 l\x85^FS^XZ\r\n";
    // The explicit length keeps the NUL byte, at which a plain literal would end. NUL, 0x01 and
    // 0xFF would show up any handling of the job as text.
    zpl += std::string("\0\x01\xff", 3);
    auto r = printer->PrintRaw("ZEBRA1", "Etichetta SA", zpl);
    ASSERT_TRUE(r.Printed()) << r.detail;
    auto jobs = label.WaitJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], zpl);

    ASSERT_TRUE(printer->PrintRaw("zebra1", "Ristampa", "^XA^XZ").Printed());  // queue names without case
    EXPECT_EQ(label.WaitJobs(2).back(), "^XA^XZ");
}

TEST_F(RawPrinterTest, PrintersAndTheirState) {
    test::FakeLabelPrinter other;
    cups.AddRawQueue("FERMA", other.Port());
    cups.AddRawQueue("RIFIUTA", other.Port());
    cups.Disable("FERMA");
    cups.Reject("RIFIUTA");
    auto names = printer->Printers();
    // ZEBRA1 from the fixture and the two queues added here: a disabled or rejecting queue is
    // still listed.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(printer->AcceptsRawJobs("ZEBRA1"));
    EXPECT_FALSE(printer->AcceptsRawJobs("FERMA"));
    EXPECT_FALSE(printer->AcceptsRawJobs("RIFIUTA"));
    EXPECT_FALSE(printer->AcceptsRawJobs("NESSUNA"));
    EXPECT_EQ(printer->PrintRaw("NESSUNA", "x", "^XA^XZ").outcome, RawPrintOutcome::PrinterUnreachable);
    EXPECT_EQ(printer->PrintRaw("FERMA", "x", "^XA^XZ").outcome, RawPrintOutcome::NotAcceptingRaw);
    EXPECT_EQ(printer->PrintRaw("RIFIUTA", "x", "^XA^XZ").outcome, RawPrintOutcome::NotAcceptingRaw);
    // No refused job may reach the device behind the two queues; the 300 ms give a stray one time
    // to turn up.
    EXPECT_TRUE(other.WaitJobs(1, std::chrono::milliseconds(300)).empty());
}

TEST(RawPrinterWithoutScheduler, ThePrinterIsUnreachable) {
    test::TempDir dir;
    // The path lies in a new temporary directory where no scheduler listens, so no connection can
    // succeed.
    setenv("CUPS_SERVER", (dir.Path() / "nessuno.sock").c_str(), 1);
    auto printer = CreaStampanteCups();
    EXPECT_EQ(printer->PrintRaw("ZEBRA1", "x", "^XA^XZ").outcome, RawPrintOutcome::PrinterUnreachable);
    EXPECT_TRUE(printer->Printers().empty());
    unsetenv("CUPS_SERVER");
}

}  // namespace
}  // namespace quarzel::platform
