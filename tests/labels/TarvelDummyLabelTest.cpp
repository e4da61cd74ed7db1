// "/Tarvel/StampaDummyLabel" through the real server: the label composed
// from "DummyLabel.txt" with a labelled carton's data, sent to printer 1 of
// the fake print server, and never marked as a print of the carton.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "labels/TarvelHome.h"

namespace quarzel::test {
namespace {

using boost::json::object;

const std::string kTagPredefinito = "^FT140,770^A0N,80,60^FH\\^";

// One label header of three cartons (QYV0001..3) whose consignee has line
// breaks and whose sender has the printer's command characters; QYV0008 is
// packed but has no label, QYV0009 is labelled but not packed. The
// cartons' orders name CRM practice 4711 (parcels with references PO-B and,
// first by progressive number, PO-A), a depositor's number that is no
// number, and practice 4712 (PO-C on both parcels).
void Cartoni(TarvelHome& data) {
    data.Labels().Run(
        "INSERT INTO ZEMBRAT (ID, DEST_RAGSOC, DEST_VIA, DEST_CITTA, DEST_CAP, DEST_NAZIONE, DEST_PROVINCIA, "
        "MITT_RAGSOC, TERMINAL_ARRIVO) VALUES (1, 'Rossi' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'S.p.A.', "
        "'Corso <CITTA>' || ASCII_CHAR(10) || 'Scala B', 'Città', '20100', 'IT', 'MI', 'Ferrant~Co^Srl', "
        "'MI-NORD');\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE, SHIPMENT_NUMBER, REPORT_CUSTOM) VALUES (1, 1, "
        "'QYV0001', 5500, '^XA^FO1,1^FDBRT^FS" +
        kTagPredefinito +
        "GLS NORD^FS^XZ');\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE, SHIPMENT_NUMBER) VALUES (1, 2, 'QYV0002', 5501);\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE, SHIPMENT_NUMBER) VALUES (1, 3, 'QYV0003', 5502);\n"
        "INSERT INTO ZEMBRAT (ID, TERMINAL_ARRIVO) VALUES (2, 'TO');\n"
        "INSERT INTO ZEMBRAR (TESTATA, RIGA, CODICECARTONE) VALUES (2, 1, 'QYV0009');\n");
    data.Warehouse().Run(
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP, LISTADIPRELIEVO) VALUES (10, '4711', '123');\n"
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP, LISTADIPRELIEVO) VALUES (11, 'ABC', '0');\n"
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP, LISTADIPRELIEVO) VALUES (12, '4712', '124');\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK) VALUES (1, 'QYV0001');\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK) VALUES (2, 'QYV0002');\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK) VALUES (3, 'QYV0003');\n"
        "INSERT INTO CARTONIPKLIST (CODICE, SEGNAPK) VALUES (8, 'QYV0008');\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEORDINEIMPEGNO) VALUES (100, 10);\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEORDINEIMPEGNO) VALUES (200, 11);\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEORDINEIMPEGNO) VALUES (300, 12);\n"
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEORDINEIMPEGNO) VALUES (800, 10);\n"
        "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (1, 100);\n"
        "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (2, 200);\n"
        "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (3, 300);\n"
        "INSERT INTO DETTPKLIST (CODICECARTONE, CODICECOLLO) VALUES (8, 800);\n");
    data.Crm().Run(
        "INSERT INTO BRENNIX (ID, PROG_NR) VALUES (1, 4711);\n"
        "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, RIFORDINE_KESTRO) VALUES (1, 2, 'PO-B');\n"
        "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, RIFORDINE_KESTRO) VALUES (1, 1, 'PO-A');\n"
        "INSERT INTO BRENNIX (ID, PROG_NR) VALUES (2, 4712);\n"
        "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, RIFORDINE_KESTRO) VALUES (2, 1, 'PO-C');\n"
        "INSERT INTO BRENNIX_COLLI (ID_PRATICA, PROGRESSIVO, RIFORDINE_KESTRO) VALUES (2, 2, 'PO-C');\n");
}

object Richiesta(const TarvelServer& s, const std::string& barcode) {
    return {{"Barcode", barcode}, {"TiravonPrintInfo", s.data->TiravonPrintInfo()}};
}

// Prints a carton and gives the script the print server received ("" when
// the request was refused, with the message as a failure).
std::string Stampa(const TarvelServer& s, const std::string& barcode, object* risposta = nullptr) {
    const auto prima = s.data->Tiravon().Stampe().size();
    const auto r = s.Json("/StampaDummyLabel", Richiesta(s, barcode));
    if (risposta) *risposta = r;
    EXPECT_EQ(Testo(r, "Status"), "1") << barcode << ": " << Testo(r, "Messaggio");
    const auto stampe = s.data->Tiravon().Stampe();
    if (stampe.size() != prima + 1) return "";
    return stampe.back().script;
}

// A text as an SQL literal; empty is NULL.
std::string Sql(const std::string& testo) { return testo.empty() ? "NULL" : "'" + testo + "'"; }

TEST(DummyLabel, PrintsTheCartonsDataOnPrinter1) {
    TarvelServer s;
    Cartoni(*s.data);
    // The template's own line breaks stay; each tag may appear more than once.
    s.data->Report("DummyLabel.txt",
                   "^XA^CI28\r\n"
                   "^FO10,10^FD<RAGSOC_CLI>^FS\r\n"
                   "^FO10,50^FD<INDIRIZZO> - <CAP> <CITTA> (<PROVINCIA>) <NAZIONE>^FS\r\n"
                   "^FO10,90^FD<MITTENTE>^FS\r\n"
                   "^FO10,130^FDPO <PO_NUMBER> SHIP <SHIPMENT_NUMBER>^FS\r\n"
                   "^FO10,170^FDLISTA <LISTA_PRELIEVO> CRT <TOTALE_CARTONI>^FS\r\n"
                   "^FO10,210^FD<LINEA>^FS^FO10,250^FD<LINEA>^FS\r\n"
                   "^XZ\r\n");
    object risposta;
    EXPECT_EQ(Stampa(s, "QYV0001", &risposta),
              "^XA^CI28\r\n"
              "^FO10,10^FDRossi S.p.A.^FS\r\n"
              "^FO10,50^FDCorso <CITTA> Scala B - 20100 Città (MI) IT^FS\r\n"
              "^FO10,90^FDFerrant Co Srl^FS\r\n"
              "^FO10,130^FDPO mix - PO-A SHIP 5500^FS\r\n"
              "^FO10,170^FDLISTA 123 CRT 3^FS\r\n"
              "^FO10,210^FDGLS NORD^FS^FO10,250^FDGLS NORD^FS\r\n"
              "^XZ\r\n");
    EXPECT_EQ(Testo(risposta.at("Info").as_object(), "ShipmentNumber"), "5500");
    const auto stampe = s.data->Tiravon().Stampe();
    ASSERT_EQ(stampe.size(), 1u);
    EXPECT_EQ(stampe[0].stampante, 1);
    EXPECT_EQ(stampe[0].operatore, 7);
    EXPECT_EQ(stampe[0].ditta, "MAGAZZINO");

    // A list code of 0 prints as nothing.
    s.data->Report("DummyLabel.txt", "[<LISTA_PRELIEVO>|<TOTALE_CARTONI>]");
    EXPECT_EQ(Stampa(s, "QYV0002"), "[|3]");

    // The carrier line: the text after the tag in the carrier's stored
    // label, else the arrival terminal.
    s.data->Report("DummyLabel.txt", "[<LINEA>]");
    struct Linea {
        std::string custom;
        std::string linea;
    } linee[] = {
        {"", "MI-NORD"},
        {"^XA^FO1,1^FDBRT^FS^XZ", "MI-NORD"},
        {"^XA" + kTagPredefinito + "^FS^XZ", "MI-NORD"},
        {"^XA" + kTagPredefinito + "GLS NORD", "MI-NORD"},
        {"^XA" + kTagPredefinito + "GLS~SUD^FS^XZ", "GLS SUD"},
        {"^XA" + kTagPredefinito + "UNO^FS" + kTagPredefinito + "DUE^FS^XZ", "UNO"},
    };
    for (const auto& l : linee) {
        s.data->Labels().Run("UPDATE ZEMBRAR SET REPORT_CUSTOM=" + Sql(l.custom) +
                             " WHERE CODICECARTONE='QYV0003';\n");
        EXPECT_EQ(Stampa(s, "QYV0003"), "[" + l.linea + "]") << l.custom;
    }
    // The label archive may name another place for the line.
    s.data->ParametroEtichette("TagLineaDummyLabel", "^FO5,5^FD");
    s.data->Labels().Run("UPDATE ZEMBRAR SET REPORT_CUSTOM='^XA^FO5,5^FDLINEA SUD^FS" + kTagPredefinito +
                         "GLS NORD^FS^XZ' WHERE CODICECARTONE='QYV0003';\n");
    EXPECT_EQ(Stampa(s, "QYV0003"), "[LINEA SUD]");

    // The purchase order, and with it the shipment number for the
    // terminal, only for a depositor's order number that names a practice.
    s.data->Report("DummyLabel.txt", "[<PO_NUMBER>]");
    struct Ordine {
        std::string numero;
        std::string po, shipmentNumber;
    } ordini[] = {
        {"4712", "PO-C", "5502"},
        {"4711", "mix - PO-A", "5502"},
        {"9999", "", "5502"},  // no such practice: the statement still answers
        {"ABC", "", ""},
        {"0", "", ""},
        {"-4711", "", ""},
        {"", "", ""},
    };
    for (const auto& o : ordini) {
        s.data->Warehouse().Run("UPDATE ORDINI SET NUMEROORDINEDEP=" + Sql(o.numero) + " WHERE CODICE=12;\n");
        EXPECT_EQ(Stampa(s, "QYV0003", &risposta), "[" + o.po + "]") << o.numero;
        EXPECT_EQ(Testo(risposta.at("Info").as_object(), "ShipmentNumber"), o.shipmentNumber) << o.numero;
    }

    // A dummy label is no print of the carton.
    EXPECT_EQ(s.data->Labels().Scalar("SELECT COUNT(*) FROM ZEMBRAR WHERE STAMPATO IS NOT NULL OR "
                                      "DATAORASTAMPA IS NOT NULL OR OP_STAMPA IS NOT NULL OR CODICE_XTI IS NOT NULL"),
              "0");
}

std::string Utf16(const std::u16string& testo, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : testo) {
        const char alto = static_cast<char>(c >> 8), basso = static_cast<char>(c & 0xFF);
        out += littleEndian ? basso : alto;
        out += littleEndian ? alto : basso;
    }
    return out;
}

TEST(DummyLabel, TemplatesSavedInAnyEncodingPrintAsUtf8) {
    TarvelServer s;
    Cartoni(*s.data);
    // Templates converted from another encoding tell the printer that the
    // field data is UTF-8 (^CI28); UTF-8 templates say it themselves.
    struct Caso {
        const char* nome;
        std::string modello;
        std::string script;
    } casi[] = {
        {"UTF-8", "^XA^FD<CITTA> è^FS^XZ", "^XA^FDCittà è^FS^XZ"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF^XA^CI28^FD<CITTA> è^FS^XZ", "^XA^CI28^FDCittà è^FS^XZ"},
        {"UTF-16 LE", Utf16(u"^XA^FD<CITTA> è€^FS^XZ", true), "^XA^CI28^FDCittà è€^FS^XZ"},
        {"UTF-16 BE", Utf16(u"^XA^FD<CITTA> è€^FS^XZ", false), "^XA^CI28^FDCittà è€^FS^XZ"},
        {"UTF-16 with its own code page", Utf16(u"^XA^CI28^FD<CITTA>^FS^XZ", true), "^XA^CI28^FDCittà^FS^XZ"},
        {"Windows-1252", "^XA^FD<CITTA> \xE8\x80^FS^XZ", "^XA^CI28^FDCittà è€^FS^XZ"},
    };
    for (const auto& c : casi) {
        s.data->Report("DummyLabel.txt", c.modello);
        EXPECT_EQ(Stampa(s, "QYV0001"), c.script) << c.nome;
    }
}

TEST(DummyLabel, RefusalsPrintNothing) {
    TarvelServer s;
    Cartoni(*s.data);
    s.data->Report("DummyLabel.txt", "^XA^FD<RAGSOC_CLI>^FS^XZ");
    const auto info = s.data->TiravonPrintInfo();
    auto senza = [&info](const char* membro, boost::json::value valore) {
        auto o = info;
        o[membro] = std::move(valore);
        return o;
    };
    struct Caso {
        object corpo;
        std::string messaggio;
    } casi[] = {
        {{{"Barcode", "QYV0001"}}, "Invalid request: \"TiravonPrintInfo\" missing"},
        {{{"UtenteId", 0}, {"Barcode", "QYV0001"}, {"TiravonPrintInfo", info}},
         "Invalid request: \"Utente\" missing or invalid"},
        {{{"Ditta", ""}, {"Barcode", "QYV0001"}, {"TiravonPrintInfo", info}},
         "Invalid request: \"Ditta\" missing or not assigned"},
        {{{"Barcode", ""}, {"TiravonPrintInfo", info}}, "Invalid request: \"BarcodeQYV\" missing or not assigned"},
        {{{"Barcode", "QYV0001"}, {"TiravonPrintInfo", senza("Server", "")}},
         "Invalid request: Server mancante o non valorizzato (TiravonPrintInfo)"},
        {{{"Barcode", "QYV0001"}, {"TiravonPrintInfo", senza("Stampante1", 0)}},
         "Invalid request: Stampante1 mancante o non valida (TiravonPrintInfo)"},
        // The label archive is asked first: a packed carton without label.
        {{{"Barcode", "QYV0008"}, {"TiravonPrintInfo", info}}, "Label QYV0008 not found in Dispenser"},
        {{{"Barcode", "QYV0009"}, {"TiravonPrintInfo", info}}, "SKU QYV0009 not found in Dovrel"},
    };
    for (const auto& c : casi) {
        const auto r = s.Json("/StampaDummyLabel", c.corpo);
        EXPECT_EQ(Testo(r, "Status"), "0") << c.messaggio;
        EXPECT_EQ(Testo(r, "Messaggio"), c.messaggio);
    }
    EXPECT_TRUE(s.data->Tiravon().Stampe().empty());

    s.data->Tiravon().Copione([](const RichiestaRicevuta&) {
        return RispostaFinta{200, "OK", R"({"Status":"0","Messaggio":"Stampante 1 senza carta"})"};
    });
    auto r = s.Json("/StampaDummyLabel", Richiesta(s, "QYV0001"));
    EXPECT_EQ(Testo(r, "Status"), "0");
    EXPECT_EQ(Testo(r, "Messaggio"), "TiravonPrint failed: Stampante 1 senza carta");
    s.data->Tiravon().Copione({});

    const auto modello = s.server.home.Path() / "bin" / "Report" / "DummyLabel.txt";
    std::filesystem::remove(modello);
    r = s.Json("/StampaDummyLabel", Richiesta(s, "QYV0001"));
    EXPECT_EQ(Testo(r, "Status"), "0");
    EXPECT_EQ(Testo(r, "Messaggio"), "Report " + modello.string() + " not found");
    EXPECT_TRUE(s.data->Tiravon().Stampe().empty());
}

}  // namespace
}  // namespace quarzel::test
