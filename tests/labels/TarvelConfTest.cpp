// "/Tarvel/LeggiConf" and "/Tarvel/VerCrtLista" through the real server:
// a workplace's print settings from the label archive's parameter table,
// and the consistency of a picking list's cartons between the label
// archive and the warehouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labels/TarvelHome.h"

namespace quarzel::test {
namespace {

using boost::json::object;

// Workplace n's parameters with the same suffix rule as the installations:
// none for 1, the number for 2 and 3.
void Postazione(TarvelHome& data, int n, const std::string& tipo, const std::string& url, const std::string& brt,
                const std::string& dhl, const std::string& operatore, const std::string& ditta) {
    const std::string s = n == 1 ? "" : std::to_string(n);
    // All six parameters are written on each call, blank ones included, so calling this again for
    // the same workplace puts back a complete set. The refusal test counts on that between its
    // cases.
    data.ParametroEtichette("TipoStTarvel" + s, tipo);
    data.ParametroEtichette("TiravonPrint_URL" + s, url);
    data.ParametroEtichette("StampanteBRT" + s, brt);
    data.ParametroEtichette("StampanteDHL" + s, dhl);
    data.ParametroEtichette("TiravonPrint_Operatore" + s, operatore);
    data.ParametroEtichette("TiravonPrint_Ditta" + s, ditta);
}

// The workplaces differ in URL, printers, operator and company, so a lookup that lost the suffix
// would show at once: workplace 2 would answer printer 11 instead of 21. The warehouse table gets
// print type 0, a value the next test expects to be refused, so reading the type from there would
// fail workplace 1.
TEST(Conf, EachWorkplaceReadsItsOwnSettings) {
    TarvelServer s;
    Postazione(*s.data, 1, "1", "http://stampa-1:8090", "11", "12", "101", "SEDE1");
    // The blanks around 21 are deliberate: the expected answer is the plain number 21, so a padded
    // printer number must still be accepted.
    Postazione(*s.data, 2, "2", "http://stampa-2:8090", " 21 ", "22", "102", "SEDE2");
    Postazione(*s.data, 3, "1", "http://stampa-3:8090", "31", "32", "103", "SEDE3");
    // The warehouse archive's table is not where terminals' printers live.
    s.data->Parametro("TipoStTarvel", "0");

    struct Atteso {
        int postazione;
        std::string server;
        // stampante1 comes from StampanteBRT, stampante2 from StampanteDHL, and operatore from
        // TiravonPrint_Operatore, which the answer carries as UtenteId.
        int stampante1, stampante2, operatore;
        std::string ditta;
    } attesi[] = {
        {1, "http://stampa-1:8090", 11, 12, 101, "SEDE1"},
        {2, "http://stampa-2:8090", 21, 22, 102, "SEDE2"},
        {3, "http://stampa-3:8090", 31, 32, 103, "SEDE3"},
    };
    for (const auto& a : attesi) {
        // The body names only the workplace. UtenteId and Ditta appear in a body only where a case
        // needs a bad value, and a body without them is expected to pass the checks that 0 and an
        // empty text fail.
        const auto r = s.Json("/LeggiConf", {{"Localizzazione", a.postazione}});
        EXPECT_EQ(Testo(r, "Status"), "1") << a.postazione << ": " << Testo(r, "Messaggio");
        EXPECT_EQ(Testo(r, "Messaggio"), "");
        // at() throws when the member is missing, so a refusal without print settings ends the
        // test here. The status check above does not stop it, but has by then logged the server's
        // message.
        const auto& info = r.at("TiravonPrintInfo").as_object();
        EXPECT_EQ(Testo(info, "Server"), a.server);
        EXPECT_EQ(info.at("Stampante1").to_number<int>(), a.stampante1) << a.postazione;
        EXPECT_EQ(info.at("Stampante2").to_number<int>(), a.stampante2) << a.postazione;
        EXPECT_EQ(info.at("UtenteId").to_number<int>(), a.operatore) << a.postazione;
        EXPECT_EQ(Testo(info, "Ditta"), a.ditta);
    }
}

// Each case breaks one thing in an otherwise good request or configuration, so its message points
// to a single check. The prefix tells the two sides apart: one for what the terminal sent, the
// other for what is stored on the server.
TEST(Conf, RefusesRequestsAndIncompleteConfigurations) {
    TarvelServer s;
    auto& data = *s.data;
    const std::string richiesta = "Invalid request: ";
    const std::string configurazione = "Errore di configurazione (lato server): ";
    struct Caso {
        const char* nome;
        // Workplace 0 is reported as missing, without a number, while 4 and -1 are quoted back in
        // the message. Workplace 2 is within range but never written in this test, so it fails as
        // a configuration error instead.
        object corpo;
        // An empty parametro leaves the settings complete. An empty valore beside a named
        // parametro is itself the change: the "no URL" case stores an empty TiravonPrint_URL.
        std::string parametro, valore;  // changed in workplace 1's complete settings
        std::string messaggio;
    } casi[] = {
        {"no operator", {{"UtenteId", 0}, {"Localizzazione", 1}}, "", "",
         richiesta + "\"Utente\" mancante o non valido"},
        {"no company", {{"Ditta", ""}, {"Localizzazione", 1}}, "", "",
         richiesta + "\"Ditta\" mancante o non valorizzato"},
        {"workplace 0", {{"Localizzazione", 0}}, "", "", richiesta + "\"Localizzazione\" mancante o non valido"},
        {"workplace 4", {{"Localizzazione", 4}}, "", "", richiesta + "\"Localizzazione\" 4 non valido"},
        {"workplace -1", {{"Localizzazione", -1}}, "", "", richiesta + "\"Localizzazione\" -1 non valido"},
        {"workplace 2 not set up", {{"Localizzazione", 2}}, "", "",
         configurazione + "Tipo st. Tarvel non impostata su \"TiravonPrint\" per la localizzazione 2"},
        {"print type 0", {{"Localizzazione", 1}}, "TipoStTarvel", "0",
         configurazione + "Tipo st. Tarvel non impostata su \"TiravonPrint\" per la localizzazione 1"},
        {"print type not a number", {{"Localizzazione", 1}}, "TipoStTarvel", "Tiravon",
         configurazione + "Tipo st. Tarvel non impostata su \"TiravonPrint\" per la localizzazione 1"},
        {"no URL", {{"Localizzazione", 1}}, "TiravonPrint_URL", "", configurazione + "URL TiravonPrint non impostato"},
        {"no printer 1", {{"Localizzazione", 1}}, "StampanteBRT", "", configurazione + "Stampante BRT non impostata"},
        {"printer 1 not a number", {{"Localizzazione", 1}}, "StampanteBRT", "BRT1",
         configurazione + "Stampante BRT non impostata"},
        {"no printer 2", {{"Localizzazione", 1}}, "StampanteDHL", "", configurazione + "Stampante DHL non impostata"},
        {"no operator set", {{"Localizzazione", 1}}, "TiravonPrint_Operatore", "",
         configurazione + "Operatore non impostato"},
        {"no company set", {{"Localizzazione", 1}}, "TiravonPrint_Ditta", "", configurazione + "Ditta non impostata"},
    };
    for (const auto& c : casi) {
        // The settings are restored before the case's own change is applied. Without this, the
        // print type 0 of one case would still be there for "no URL", which would then be refused
        // for the type and not for the URL.
        Postazione(data, 1, "1", "http://stampa:8090", "1", "2", "7", "MAGAZZINO");
        if (!c.parametro.empty()) data.ParametroEtichette(c.parametro, c.valore);
        const auto r = s.Json("/LeggiConf", c.corpo);
        EXPECT_EQ(Testo(r, "Status"), "0") << c.nome;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.nome;
    }
}

// Picking lists built in the warehouse with their cartons, parcels and
// labels; every list, order, parcel and carton gets codes of its own, so
// the lists of one test do not meet.
class Liste {
public:
    explicit Liste(TarvelHome& data) : data_(data) {}

    struct Cartone {
        // The text goes into the SQL without quotes, so "NULL" becomes a real null and not a word.
        std::string stampato;  // the label row's STAMPATO ("1", "0", "NULL"), "" for no label row
        int colli = 1;
        // The first usciti parcels get USCITO 1 and the rest get nonUscito. With {"1", 3, 2}
        // parcels 0 and 1 have gone out and parcel 2 has not, which gives the "3 colli ma solo 2"
        // message.
        int usciti = 0;
        std::string nonUscito = "0";  // USCITO of the parcels still in ("0" or "NULL")
    };

    // Builds one script per archive and runs them at the end. The list gets a single order, and
    // all its parcels hang on that order whatever carton they are in. The barcode is placed
    // between quotes as it is, so it must not contain an apostrophe.
    void Aggiungi(const std::string& barcode, const std::vector<Cartone>& cartoni) {
        const int lista = ++lista_;
        const int ordine = ++ordine_;
        std::string magazzino = "INSERT INTO LISPREL (CODICE, CODICEABARRE) VALUES (" + std::to_string(lista) + ", '" +
                                barcode + "');\n" + "INSERT INTO ORDINI (CODICE, LISTADIPRELIEVO) VALUES (" +
                                std::to_string(ordine) + ", '" + std::to_string(lista) + "');\n";
        std::string etichette;
        for (const auto& c : cartoni) {
            const std::string cartone = std::to_string(++cartone_);
            // This mark is what joins the two archives: the same text is written to SEGNAPK in the
            // warehouse and to CODICECARTONE on the label row. The bare number serves as carton
            // code and as the ID of a label header with one row.
            const std::string segna = "CRT" + cartone;
            magazzino += "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK) VALUES (" + cartone + ", '" + segna + "');\n";
            for (int i = 0; i < c.colli; ++i) {
                const std::string collo = std::to_string(++collo_);
                magazzino += "INSERT INTO DETTCOLL (CODICECOLLO, CODICEORDINEIMPEGNO, USCITO) VALUES (" + collo + ", " +
                             std::to_string(ordine) + ", " + (i < c.usciti ? "1" : c.nonUscito) + ");\n" +
                             "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (" + cartone + ", " + collo +
                             ");\n";
            }
            if (!c.stampato.empty())
                etichette += "INSERT INTO ZEMBRAT (ID) VALUES (" + cartone + ");\n" +
                             "INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE, STAMPATO) VALUES (" + cartone +
                             ", 1, '" + segna + "', " + c.stampato + ");\n";
        }
        data_.Warehouse().Run(magazzino);
        // A list without cartons, such as LP-VUOTA, leaves this script empty. The warehouse script
        // always holds at least the list and its order.
        if (!etichette.empty()) data_.Labels().Run(etichette);
    }

private:
    TarvelHome& data_;
    // The counters run on across calls, so one object must build all the lists of an archive. A
    // second one on the same data would start again from 1 and reuse codes.
    int lista_ = 0, ordine_ = 0, collo_ = 0, cartone_ = 0;
};

// A carton passes when it is printed and all its parcels are out, or when it is unprinted and none
// is. A null counts like 0 both for STAMPATO and for USCITO. One bad carton is enough to refuse
// the list, as LP-SENZA-ETICHETTA shows with a good carton before the unlabelled one.
TEST(LisPrel, EveryCartonMustAgreeBetweenLabelsAndWarehouse) {
    TarvelServer s;
    Liste liste(*s.data);
    using C = Liste::Cartone;
    const std::string chiamaAssistenza = " Errore risolvibile solo chiamando assistenza";
    struct Caso {
        const char* barcode;
        std::vector<C> cartoni;
        std::string messaggio;  // "" passes
    } casi[] = {
        {"LP-OK", {{"1", 2, 2}, {"1", 1, 1}}, ""},
        // Labelled, nothing gone out: the label may still be printed.
        {"LP-DA-STAMPARE", {{"1", 2, 2}, {"NULL", 2, 0}, {"0", 1, 0, "NULL"}}, ""},
        {"LP-VUOTA", {}, ""},
        {"LP-SENZA-ETICHETTA", {{"1", 1, 1}, {"", 2, 0}},
         "Rilevati 1 o più cartoni non stampati Tarvel (stampa virtuale)"},
        {"LP-USCITO-NON-STAMPATO", {{"0", 2, 1}}, "Trovati cartoni usciti ma non stampati Tarvel." + chiamaAssistenza},
        {"LP-USCITO-SENZA-STAMPA", {{"NULL", 1, 1}},
         "Trovati cartoni usciti ma non stampati Tarvel." + chiamaAssistenza},
        {"LP-ANOMALIA", {{"1", 3, 2}}, "Anomalia colli - il cartone ha 3 colli ma solo 2 risultano usciti"},
        {"LP-STAMPATO-NON-USCITO", {{"1", 2, 0, "NULL"}},
         "Trovati cartoni non usciti ma stampati Tarvel." + chiamaAssistenza},
    };
    // All lists are stored before the first is checked, so LP-OK must pass while faulty cartons of
    // other lists lie in the same tables.
    for (const auto& c : casi) liste.Aggiungi(c.barcode, c.cartoni);
    for (const auto& c : casi) {
        const auto r = s.Json("/VerCrtLista", {{"Barcode", c.barcode}});
        EXPECT_EQ(Testo(r, "Status"), c.messaggio.empty() ? "1" : "0") << c.barcode;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio) << c.barcode;
    }
    // A barcode that names no list has no cartons either.
    EXPECT_EQ(Testo(s.Json("/VerCrtLista", {{"Barcode", "LP-IGNOTA"}}), "Status"), "1");

    // The texts come in the operator's language, filled with the counts.
    s.data->Users().Run(
        "INSERT INTO LINGUECOMPONENT (CODICEPROGETTO, CODICESITUAZIONE, COMPONENTNAME, CODICELINGUA, TESTO) "
        "VALUES (532, 13, '#MSG018', 1, 'Carton with %d parcels, only %d gone out');\n"
        "INSERT INTO LINGUECOMPONENT (CODICEPROGETTO, CODICESITUAZIONE, COMPONENTNAME, CODICELINGUA, TESTO) "
        "VALUES (532, 10001, '#MSG013', 1, 'another situation');\n");
    // The two %d are filled in order, parcels in the carton first and parcels gone out second.
    EXPECT_EQ(Testo(s.Json("/VerCrtLista", {{"Barcode", "LP-ANOMALIA"}}), "Messaggio"),
              "Carton with 3 parcels, only 2 gone out");
    // The only #MSG013 row belongs to situation 10001, not 13, so it must not be picked up and the
    // Italian text stays.
    EXPECT_EQ(Testo(s.Json("/VerCrtLista", {{"Barcode", "LP-SENZA-ETICHETTA"}}), "Messaggio"),
              "Rilevati 1 o più cartoni non stampati Tarvel (stampa virtuale)");

    // Only read: the label rows are as they were.
    EXPECT_EQ(s.data->Labels().Scalar(
                  "SELECT COUNT(*) FROM ZEMBRAR WHERE DATAORASTAMPA IS NOT NULL OR OP_STAMPA IS NOT NULL"),
              "0");
}

// The translation for the missing operator is stored on purpose: the first case still expects
// Italian, because UtenteId 0 gives no language to look up.
TEST(LisPrel, RefusesIncompleteRequests) {
    TarvelServer s;
    // A request without operator has no operator's language.
    s.data->Users().Run(
        "INSERT INTO LINGUECOMPONENT (CODICEPROGETTO, CODICESITUAZIONE, COMPONENTNAME, CODICELINGUA, TESTO) "
        "VALUES (532, 13, '#MSG010', 1, 'Operator missing');\n");
    struct Caso {
        object corpo;
        std::string messaggio;
    } casi[] = {
        {{{"UtenteId", 0}, {"Barcode", "LP1"}}, "Invalid request: \"Utente\" mancante o non valido"},
        {{{"Ditta", ""}, {"Barcode", "LP1"}}, "Invalid request: \"Ditta\" mancante o non valorizzato"},
        {{{"Barcode", ""}}, "Invalid request: \"Barcode\" mancante o non valorizzato"},
    };
    for (const auto& c : casi) {
        const auto r = s.Json("/VerCrtLista", c.corpo);
        EXPECT_EQ(Testo(r, "Status"), "0") << c.messaggio;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio);
    }
}

// A refused request is answered in the operator's language too, before any
// archive is opened.
TEST(LisPrel, RefusalsComeInTheOperatorsLanguage) {
    TarvelServer s;
    s.data->Users().Run(
        "INSERT INTO LINGUECOMPONENT (CODICEPROGETTO, CODICESITUAZIONE, COMPONENTNAME, CODICELINGUA, TESTO) "
        "VALUES (532, 13, '#MSG012', 1, 'Barcode missing');\n");
    // Only the part after the prefix is translated; "Invalid request: " stays the same in both
    // languages.
    EXPECT_EQ(Testo(s.Json("/VerCrtLista", {{"Barcode", ""}}), "Messaggio"), "Invalid request: Barcode missing");
}

}  // namespace
}  // namespace quarzel::test
