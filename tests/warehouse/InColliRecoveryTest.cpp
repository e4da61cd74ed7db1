// The class-P check-in when the connection to the Firebird server is lost
// between two of its commits: the answer tells the truth about the parcel,
// and the next scan of the barcode leaves both archives complete. Over TCP
// only: the server's attachments are killed through MON$ATTACHMENTS while
// the request is held between two units, or the whole Firebird server is
// killed under scanning terminals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "db/Query.h"
#include "db/Transaction.h"
#include "support/HttpTestClient.h"
#include "support/PausePoints.h"
#include "warehouse/InboundHome.h"

namespace quarzel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using boost::json::object;
using boost::json::parse;

const std::string kRipetere = "Ripetere la lettura";

struct Scan {
    int http = 0;
    std::string status, messaggio;
};

struct Recovery : ::testing::Test {
    Recovery()
        : server([this](const TempDir& home) {
              data = std::make_unique<InboundHome>(home);
              // Every parcel of DDT-1 must match a line of its arrival file.
              data->Documents().Run(
                  "UPDATE DOCQNB SET ENTRATACONVALIDAZIONEFILEARRIVO=1, FILEARRIVO='ARRIVO1.CSV' "
                  "WHERE CODICE='DDT-1';\n");
              data->Warehouse().Run("INSERT INTO FILEDIARRIVOT VALUES (1, 'ARRIVO1.CSV');\n");
          }) {}

    // A pre-loaded parcel of DDT-1 for order ORD-9, with a free virtual line and an arrival line.
    std::string Precarica(int n) {
        char b[32];
        std::snprintf(b, sizeof b, "MD%016d", 100 + n);
        std::string barcode = b, k = std::to_string(100 + n);
        data->Documents().Run(
            "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, ORDINECLI, ARTICOLO, TAGLIA) VALUES (" +
            k + ", 'DDT-1', '" + barcode + "', 'ORD-9', 'ABCDE0001', 'M');\n");
        data->Warehouse().Run(
            "INSERT INTO RIGORDV (ORDINE, NRIGA, CODICEARTICOLO, VARIANTEARTICOLO, TAGLIAARTICOLO) VALUES (501, " + k +
            ", 'XABCDE', '0001', 'M');\n"
            "INSERT INTO FILEDIARRIVOR (ID, IDTESTATA, BARCODEFERRANT) VALUES (" + k + ", 1, '" + barcode + "');\n");
        return barcode;
    }

    Scan Collo(const std::string& barcode) {
        object body{{"UtenteId", 7},          {"Ditta", "MAGAZZINO"},         {"SegnaDoc", "DOC1"},
                    {"SegnaPallet", "PL1001"}, {"Pallet", "1001"},             {"Barcode", barcode},
                    {"ClienteDepositante", "MODA"}, {"Posizione", "A01"},       {"NDdt", "123"},
                    {"DataDdt", "10/03/2025"}};
        auto r = HttpRequestOnce(server.port, "POST", "/InColli/ClassP/InputCollo",
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                                 boost::json::serialize(body));
        if (!r) throw std::runtime_error("no answer for " + barcode);
        Scan s{r->status, "", ""};
        if (r->status == 200) {
            auto o = parse(r->body).as_object();
            s.status = std::string(o.at("Status").as_string());
            s.messaggio = std::string(o.at("Messaggio").as_string());
        }
        return s;
    }

    // Scans with the request held at `punto` while the server's attachments
    // to both archives are killed.
    Scan ColloConnessionePersaA(const std::string& punto, const std::string& barcode) {
        ArmPause(pause, punto);
        auto risposta = std::async(std::launch::async, [&] { return Collo(barcode); });
        EXPECT_TRUE(WaitPauseReached(pause, punto)) << punto << " never reached";
        KillOtherAttachments(data->Warehouse());
        KillOtherAttachments(data->Documents());
        ReleasePause(pause, punto);
        return risposta.get();
    }

    // Every row a checked-in parcel of Precarica leaves, in both archives.
    void ExpectComplete(const std::string& barcode) {
        std::string collo = W("SELECT CODICECOLLO FROM DETTCOLL WHERE CODICEABARRE='" + barcode + "'");
        SCOPED_TRACE(barcode + " = " + collo);
        EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE CODICEABARRE='" + barcode + "'"), "1");
        EXPECT_EQ(W("SELECT CODICEORDINEIMPEGNO FROM DETTCOLL WHERE CODICECOLLO=" + collo), "501");
        EXPECT_EQ(W("SELECT LIST(CAUSALE, ',') FROM (SELECT CAUSALE FROM MOVCOL WHERE CODICECOLLO=" + collo +
                    " ORDER BY CODICE)"),
                  "IN,IMP");
        EXPECT_EQ(W("SELECT COUNT(*) FROM STOASSIN WHERE CODICECOLLO=" + collo), "1");
        EXPECT_EQ(W("SELECT COUNT(*) FROM RIGORD WHERE CODICECOLLO=" + collo), "1");
        EXPECT_EQ(W("SELECT COUNT(*) FROM RIGORDV WHERE CODICECOLLO=" + collo), "1");
        EXPECT_EQ(W("SELECT ESITOVALIDAZIONE || IIF(DATAORAVALIDAZINCOLLO IS NULL, ' open', ' done') FROM FILEDIARRIVOR "
                    "WHERE BARCODEFERRANT='" + barcode + "'"),
                  "11 done");
        EXPECT_EQ(D("SELECT STATUS FROM COLLIQNB WHERE CODICEABARREFERRANT='" + barcode + "'"), "11");
        EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");
    }

    std::string W(const std::string& sql) { return data->Warehouse().Scalar(sql); }
    std::string D(const std::string& sql) { return data->Documents().Scalar(sql); }

    TempDir pause;
    bool pauseOn = (setenv("QUARZEL_TEST_PAUSE_DIR", pause.Path().c_str(), 1), true);
    std::unique_ptr<InboundHome> data;
    RunningServer server;
};

// The connection is lost at each commit point of a scan in turn; the answer
// is truthful and the next scan of the barcode completes what was missing.
TEST_F(Recovery, EachCommitPointOfAScan) {
    const std::string daCompletare = "Collo entrato.\rConnessione al\rdatabase persa:\rda completare";
    struct Case {
        const char* punto;
        int http;
        std::string status, messaggio;  // of the interrupted scan
        bool entrato;                   // the parcel is in after it
        std::string precarico;          // COLLIQNB.STATUS after it
    } cases[] = {
        // Before the parcel's unit: nothing of the parcel is in; the framework answers the failure.
        {"ingresso-prima-del-collo", 500, "", "", false, ""},
        // The parcel's unit committed; booking, pre-load mark and arrival line are missing.
        {"ingresso-collo", 200, "1",
         daCompletare + "\r- impegno ordine\r- stato precarico\r- file di arrivo\rRipetere la lettura\rdel collo", true,
         ""},
        // The pre-load mark committed too; the warehouse completion is missing.
        {"ingresso-precarico", 200, "1",
         daCompletare + "\r- impegno ordine\r- file di arrivo\rRipetere la lettura\rdel collo", true, "11"},
        // Everything committed; only the counts cannot be read any more.
        {"ingresso-completato", 200, "1", "Collo entrato.\rConteggi non\rdisponibili", true, "11"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.punto);
        const std::string barcode = Precarica(++n);
        Scan interrotta = ColloConnessionePersaA(c.punto, barcode);
        EXPECT_EQ(interrotta.http, c.http);
        EXPECT_EQ(interrotta.status, c.status);
        EXPECT_EQ(interrotta.messaggio, c.messaggio);
        EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE CODICEABARRE='" + barcode + "'"), c.entrato ? "1" : "0");
        EXPECT_EQ(D("SELECT COALESCE(STATUS, '') FROM COLLIQNB WHERE CODICEABARREFERRANT='" + barcode + "'"),
                  c.precarico);
        if (c.entrato && c.precarico.empty())
            EXPECT_EQ(W("SELECT COALESCE(CODICEORDINEIMPEGNO, 0) FROM DETTCOLL WHERE CODICEABARRE='" + barcode + "'"),
                      "0");

        // The operator scans again: an interrupted check-in runs again, a
        // parcel that is in is completed and answered as already present.
        Scan ancora = Collo(barcode);
        EXPECT_EQ(ancora.http, 200);
        if (c.entrato) {
            EXPECT_EQ(ancora.status, "-28");
            EXPECT_EQ(ancora.messaggio, "Collo già\rpresente");
        } else {
            EXPECT_EQ(ancora.status, "1") << ancora.messaggio;
        }
        ExpectComplete(barcode);
    }
    // The check-in's inbound document was created once.
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
}

// The commit of the parcel's unit itself loses its connection: the server
// asks the database on a new connection whether the parcel entered (here
// it did not, the attachment being gone) and answers the failure.
TEST_F(Recovery, ALostCommitOfTheParcelIsAskedAgain) {
    const std::string barcode = Precarica(1);
    Scan s = ColloConnessionePersaA("ingresso-commit-collo", barcode);
    EXPECT_EQ(s.http, 500);
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL"), "0");
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");
    EXPECT_EQ(Collo(barcode).status, "1");
    ExpectComplete(barcode);
}

// Twelve terminals scan pre-loaded parcels (every third for an order) while
// the Firebird server is killed and restarted twice; operators scan again
// whatever was refused or left to complete. No answer may report a failure
// for a parcel that was in, and at the end both archives agree.
TEST_F(Recovery, TerminalsScanWhileTheServerRestarts) {
    constexpr int kTerminali = 12, kColli = 10;
    std::string documenti, magazzino;
    int prenotabili = 0;
    auto barcode = [](int t, int i) {
        char b[32];
        std::snprintf(b, sizeof b, "MD7%02d%013d", t, i);
        return std::string(b);
    };
    data->Documents().Run("UPDATE DOCQNB SET ENTRATACONVALIDAZIONEFILEARRIVO=0 WHERE CODICE='DDT-1';\n");
    for (int t = 0; t < kTerminali; ++t)
        for (int i = 0; i < kColli; ++i) {
            int k = 1000 + t * kColli + i;
            bool ordine = k % 3 == 0;
            prenotabili += ordine;
            documenti += "INSERT INTO COLLIQNB (PROGRESSIVO, CODICEDOC, CODICEABARREFERRANT, ORDINECLI, ARTICOLO, TAGLIA) "
                         "VALUES (" + std::to_string(k) + ", 'DDT-1', '" + barcode(t, i) + "', " +
                         (ordine ? "'ORD-9'" : "NULL") + ", 'ABCDE0001', 'M');\n";
            if (ordine)
                magazzino += "INSERT INTO RIGORDV (ORDINE, NRIGA, CODICEARTICOLO, VARIANTEARTICOLO, TAGLIAARTICOLO) "
                             "VALUES (501, " + std::to_string(k) + ", 'XABCDE', '0001', 'M');\n";
        }
    data->Documents().Run(documenti);
    data->Warehouse().Run(magazzino);

    std::mutex mutex;
    std::map<std::string, std::vector<Scan>> storia;
    std::atomic<int> risposte{0};
    std::vector<std::thread> terminali;
    for (int t = 0; t < kTerminali; ++t)
        terminali.emplace_back([&, t] {
            for (int i = 0; i < kColli; ++i) {
                const std::string b = barcode(t, i);
                for (int tentativo = 0; tentativo < 300; ++tentativo) {
                    Scan s;
                    try {
                        s = Collo(b);
                    } catch (const std::exception&) {
                        s.http = 0;  // no answer at all
                    }
                    ++risposte;
                    {
                        std::lock_guard lock(mutex);
                        storia[b].push_back(s);
                    }
                    bool fatto = s.http == 200 && (s.status == "1" || s.status == "-28") &&
                                 s.messaggio.find(kRipetere) == std::string::npos;
                    if (fatto) break;
                    std::this_thread::sleep_for(50ms);
                }
            }
        });
    for (int soglia : {25, 70}) {
        while (risposte < soglia) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(KillTestFirebirdServer(data->Warehouse().Params())) << "the Firebird server did not come back";
    }
    for (auto& t : terminali) t.join();

    std::map<std::string, int> tipi;  // what the terminals were answered, for the log
    for (const auto& [b, scansioni] : storia)
        for (const Scan& s : scansioni)
            ++tipi[s.http != 200 ? "http " + std::to_string(s.http)
                                 : s.status + (s.messaggio.find(kRipetere) != std::string::npos ? " ripetere" : "")];
    for (const auto& [tipo, quante] : tipi) std::printf("%-16s %d\n", tipo.c_str(), quante);

    int dentro = 0;
    for (const auto& [b, scansioni] : storia) {
        SCOPED_TRACE(b);
        ASSERT_FALSE(scansioni.empty());
        const Scan& ultima = scansioni.back();
        EXPECT_EQ(ultima.http, 200);
        EXPECT_TRUE(ultima.status == "1" || ultima.status == "-28") << ultima.status << " " << ultima.messaggio;
        // "Already present" only after an answer that said the parcel was
        // in (or could not tell); never after a failure.
        bool entrato = false;
        for (const Scan& s : scansioni) {
            if (s.http == 200 && s.status == "-28") {
                EXPECT_TRUE(entrato) << "a failure was answered for a parcel that was in";
            }
            if (s.http == 200 && (s.status == "1" || s.status == "0")) entrato = true;
            if (s.http == 200 && s.status != "1" && s.status != "-28" && s.status != "0")
                ADD_FAILURE() << "unexpected answer " << s.status << " " << s.messaggio;
        }
        ++dentro;
    }
    const int colli = kTerminali * kColli;
    EXPECT_EQ(dentro, colli);
    const std::string nostri = "CODICEABARRE LIKE 'MD7%'";
    EXPECT_EQ(W("SELECT COUNT(*) || '/' || COUNT(DISTINCT CODICEABARRE) FROM DETTCOLL WHERE " + nostri),
              std::to_string(colli) + "/" + std::to_string(colli));
    EXPECT_EQ(D("SELECT COUNT(*) FROM COLLIQNB WHERE CODICEABARREFERRANT LIKE 'MD7%' AND STATUS='11'"),
              std::to_string(colli));
    EXPECT_EQ(W("SELECT COUNT(*) FROM QZ_LAVORIAPERTI"), "0");
    EXPECT_EQ(W("SELECT COUNT(*) FROM INDOC"), "1");
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE='IN'"), std::to_string(colli));
    EXPECT_EQ(W("SELECT COUNT(*) FROM STOASSIN"), std::to_string(colli));
    // Every parcel of an order is booked once, on one line and one order row.
    const std::string prenotati = std::to_string(prenotabili);
    EXPECT_EQ(W("SELECT COUNT(*) FROM DETTCOLL WHERE CODICEORDINEIMPEGNO=501"), prenotati);
    EXPECT_EQ(W("SELECT COUNT(*) || '/' || COUNT(DISTINCT NRIGA) FROM RIGORD WHERE ORDINE=501"),
              prenotati + "/" + prenotati);
    EXPECT_EQ(W("SELECT COUNT(*) FROM MOVCOL WHERE CAUSALE='IMP'"), prenotati);
    EXPECT_EQ(W("SELECT COUNT(*) FROM RIGORDV WHERE CODICECOLLO IS NOT NULL"), prenotati);
}

}  // namespace
}  // namespace quarzel::test
