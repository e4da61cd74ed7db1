// PDF merges and picture upload through the real server process: qpdf as
// Debian installs it, PDFill played by small shell scripts, JPEG pictures
// made with libjpeg-turbo.
#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Base64.h"
#include "support/HttpTestClient.h"
#include "support/UserHome.h"

namespace quarzel::test {
namespace {

namespace fs = std::filesystem;
using boost::json::parse;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteExecutable(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
    fs::permissions(p, fs::perms::owner_all);
}

// A valid PDF of `pages` empty pages, its cross-reference table included.
std::string MinimalPdf(int pages) {
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

int PageCount(const fs::path& pdf) {
    fs::path plain = pdf.parent_path() / "pagine.pdf";  // a name the shell takes as it is
    fs::copy_file(pdf, plain, fs::copy_options::overwrite_existing);
    FILE* p = ::popen(("qpdf --show-npages " + plain.string()).c_str(), "r");
    int n = -1;
    if (p) {
        if (std::fscanf(p, "%d", &n) != 1) n = -1;
        ::pclose(p);
    }
    return n;
}

// A width x height colour JPEG.
std::string MakeJpeg(int width, int height) {
    std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(h);
    return jpeg;
}

// Width and height of a JPEG file, or {0, 0} when it is none.
std::pair<int, int> JpegSize(const std::string& bytes) {
    tjhandle h = tjInitDecompress();
    int w = 0, ht = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &w, &ht, &sub, &cs))
        w = ht = 0;
    tjDestroy(h);
    return {w, ht};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string Field(const boost::json::value& answer, const char* key) {
    return std::string(answer.as_object().at(key).as_string());
}

std::string Quote(const std::string& s) { return boost::json::serialize(boost::json::value(s)); }

struct DocumentEndpoints : ::testing::Test {
    // `prepare` adds to the home after the user database and the archive.
    explicit DocumentEndpoints(std::function<void(const TempDir&)> prepare = {})
        : server([this, prepare](const TempDir& home) {
              data = std::make_unique<UserHome>(home);
              std::ofstream(home.Path() / "ParametriQuarzelFerrant.ini", std::ios::app)
                  << "[PDF]\r\nTempoMassimoSecondi=2\r\n";
              if (prepare) prepare(home);
          }) {}

    const fs::path& Home() const { return server.home.Path(); }

    boost::json::value Post(const std::string& path, const std::string& body) {
        auto r = HttpRequestOnce(server.port, "POST", path,
                                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}}, body);
        if (!r) throw std::runtime_error("no answer from " + path);
        EXPECT_EQ(r->status, 200) << r->body;
        return parse(r->body);
    }
    boost::json::value Merge(const std::string& path, const fs::path& in1, const fs::path& in2, const fs::path& out) {
        return Post(path, R"({"UtenteId": 1, "Ditta": "MAGAZZINO SUD", "FileInput1": )" + Quote(in1.string()) +
                              R"(, "FileInput2": )" + Quote(in2.string()) + R"(, "FileOutput": )" +
                              Quote(out.string()) + "}");
    }
    void SetPdfill(const std::string& value) {
        data->Archive().Run("DELETE FROM TABX WHERE NOME = 'ProgrammaPDFILLSuServerRest';\n");
        data->Archive().Run("INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (900, 'ProgrammaPDFILLSuServerRest', '" +
                            value + "');\n");
    }

    std::unique_ptr<UserHome> data;
    RunningServer server;
};

// ---- qpdf ----

struct QPdfMerge : DocumentEndpoints {
    QPdfMerge()
        : DocumentEndpoints([](const TempDir& home) {
              fs::create_directory(home.Path() / "qpdf");
              fs::create_symlink("/usr/bin/qpdf", home.Path() / "qpdf" / "qpdf");
          }) {}
};

TEST_F(QPdfMerge, MergesAllPagesOfBothFilesWhateverTheirNames) {
    TempDir files;
    fs::path a = files.Path() / "primo file 'a'.pdf";
    fs::path b = files.Path() / "secondo \"b\" $(touch x); rm.pdf";
    fs::path out = files.Path() / "-unione `b` & c.pdf";
    files.Write(a.filename(), MinimalPdf(1));
    files.Write(b.filename(), MinimalPdf(2));

    EXPECT_EQ(Merge("/QPdf/UnionePdf", a, b, out), parse(R"({"Status": "0", "Messaggio": ""})"));
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(PageCount(out), 3);
    EXPECT_FALSE(fs::exists(Home() / "x"));
    EXPECT_FALSE(fs::exists(files.Path() / "x"));
}

TEST_F(QPdfMerge, ATroubledRunIsStillStatusZero) {
    TempDir files;
    EXPECT_EQ(Merge("/QPdf/UnionePdf", files.Path() / "manca.pdf", files.Path() / "manca2.pdf", files.Path() / "o.pdf"),
              parse(R"({"Status": "0", "Messaggio": ""})"));
    EXPECT_FALSE(fs::exists(files.Path() / "o.pdf"));
}

TEST_F(DocumentEndpoints, QPdfFolderMissing) {
    auto answer = Merge("/QPdf/UnionePdf", "/tmp/a.pdf", "/tmp/b.pdf", "/tmp/c.pdf");
    EXPECT_EQ(answer, parse(R"({"Status": "-1", "Messaggio": )" +
                            Quote("Eseguibile " + (Home() / "qpdf" / "qpdf").string() + " non trovato") + "}"));
}

// ---- PDFill ----

TEST_F(DocumentEndpoints, PdfillThatCannotRun) {
    TempDir tools;
    fs::path notExecutable = tools.Path() / "pdfill";
    tools.Write("pdfill", "#!/bin/sh\n");  // not executable
    fs::path directory = tools.Path() / "cartella";
    fs::create_directory(directory);
    struct Case {
        std::optional<std::string> parameter;
        std::string message;
    } cases[] = {
        {std::nullopt, "Programma PDFill su server rest non configurato"},
        {"", "Programma PDFill su server rest non configurato"},
        {"/nessuna/parte/pdfill.exe", "Eseguibile /nessuna/parte/pdfill.exe non trovato"},
        {directory.string(), "Eseguibile " + directory.string() + " non trovato"},
        {notExecutable.string(), "Esecuzione non riuscita"},
    };
    for (const auto& c : cases) {
        if (c.parameter) SetPdfill(*c.parameter);
        auto answer = Merge("/Pdfill/UnionePdf", "/tmp/a.pdf", "/tmp/b.pdf", "/tmp/c.pdf");
        EXPECT_EQ(answer, parse(R"({"Status": "-1", "Messaggio": )" + Quote(c.message) + "}"))
            << c.parameter.value_or("(unset)");
    }
    // A company without an archive.
    EXPECT_EQ(Field(Post("/Pdfill/UnionePdf", R"({"UtenteId": 4, "Ditta": "X"})"), "Status"), "-1");
}

TEST_F(DocumentEndpoints, PdfillGetsEachNameAsOneArgument) {
    TempDir tools;
    fs::path script = tools.Path() / "pdfill con spazi";
    // Records its arguments one a line, then fails: the exit code is not read.
    WriteExecutable(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv\"\n"
                            "exit 3\n");
    SetPdfill(script.string());
    const std::string in1 = "C:\\doc\\uno \"due\".pdf", in2 = "tre'; rm -rf / #.pdf", out = "-o $(id) | x.pdf";
    EXPECT_EQ(Merge("/Pdfill/UnionePdf", in1, in2, out), parse(R"({"Status": "0", "Messaggio": ""})"));
    EXPECT_EQ(Lines(ReadFile(tools.Path() / "argv")),
              (std::vector<std::string>{"merge", in1, in2, "./" + out}));
}

TEST_F(DocumentEndpoints, AToolThatHangsIsKilledAtTheTimeLimit) {
    TempDir tools;
    fs::path script = tools.Path() / "pdfill";
    // A child that would outlive the script unless the whole group is killed.
    WriteExecutable(script, "#!/bin/sh\nsleep 60 &\necho $! > \"$(dirname \"$0\")/figlio\"\nwait\n");
    SetPdfill(script.string());
    auto start = std::chrono::steady_clock::now();
    auto answer = Merge("/Pdfill/UnionePdf", "/tmp/a.pdf", "/tmp/b.pdf", "/tmp/c.pdf");
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer, parse(R"({"Status": "-1", "Messaggio": "Esecuzione interrotta: il programma non ha terminato entro 2 secondi"})"));
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::seconds(15));
    // The child is gone too (or a zombie waiting for its new parent).
    std::string pid = ReadFile(tools.Path() / "figlio");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    ASSERT_FALSE(pid.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string stat = ReadFile("/proc/" + pid + "/stat");
    if (!stat.empty()) EXPECT_NE(stat.find(") Z"), std::string::npos) << stat;
}

// Merges wait on an external program in a lane of their own: with both
// lanes bounded and more merges stalled than the merge lane holds, the
// terminals' work (here a picture upload) is still answered at once.
struct StalledMerges : DocumentEndpoints {
    StalledMerges()
        : DocumentEndpoints([](const TempDir& home) {
              fs::create_directory(home.Path() / "scan");
              std::ofstream(home.Path() / "ParametriQuarzelFerrant.ini", std::ios::app)
                  << "[LAVORATORI]\r\nDatabase=2\r\nEsterni=2\r\n[PDF]\r\nTempoMassimoSecondi=60\r\n";
          }) {}
};

TEST_F(StalledMerges, NeverHoldBackTheTerminalsWork) {
    TempDir tools;
    fs::path script = tools.Path() / "qpdf";
    // Each run says it started, then waits until the test lets it go.
    WriteExecutable(script, "#!/bin/sh\nd='" + tools.Path().string() + "'\ntouch \"$d/avviato-$$\"\n" +
                                "while [ ! -f \"$d/via\" ]; do sleep 0.05; done\n");
    fs::create_directory(Home() / "qpdf");
    fs::create_symlink(script, Home() / "qpdf" / "qpdf");
    std::vector<std::future<boost::json::value>> merges;
    for (int i = 0; i < 4; ++i)
        merges.push_back(std::async(std::launch::async, [&] {
            return Merge("/QPdf/UnionePdf", "/tmp/a.pdf", "/tmp/b.pdf", "/tmp/c.pdf");
        }));
    auto avviati = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(tools.Path())) n += e.path().filename().string().starts_with("avviato");
        return n;
    };
    for (int i = 0; i < 600 && avviati() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(avviati(), 2);  // the merge lane is full, two merges wait behind it

    // Two uploads, as many as the database lane holds, answered while every merge still hangs.
    for (int i = 0; i < 2; ++i) {
        auto upload = Post("/picture/upload", R"({"UtenteId": 1, "Ditta": "MAGAZZINO SUD", "Stream": "", "Nome": "x.png"})");
        EXPECT_TRUE(upload.as_object().contains("Status"));
    }
    for (auto& m : merges) EXPECT_EQ(m.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(avviati(), 2);

    tools.Write("via", "");
    for (auto& m : merges) EXPECT_EQ(Field(m.get(), "Status"), "0");
    EXPECT_EQ(avviati(), 4);
}

// The company's archive is opened exactly as configured: a missing file is
// not created, and a "dati.ini" naming a server that cannot be reached
// (127.0.0.9: nothing listens there) is an error even when a local file of
// the same name holds the parameter.
TEST_F(DocumentEndpoints, PdfillArchiveThatCannotBeOpened) {
    TempDir tools, elsewhere;
    fs::path script = tools.Path() / "pdfill";
    WriteExecutable(script, "#!/bin/sh\ntouch \"$(dirname \"$0\")/eseguito\"\n");
    TestDatabase local(elsewhere, "archivio.fdb", {"tabx.sql"}, DbMode::Embedded);
    local.Run("INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (900, 'ProgrammaPDFILLSuServerRest', '" +
              script.string() + "');\n");
    elsewhere.Write("dati.ini", "[CONFIG]\r\nNome Server=127.0.0.9\r\nAlias=archivio\r\n");
    fs::path missing = tools.Path() / "manca" / "archivio.fdb";
    fs::create_directory(missing.parent_path());
    struct Case {
        fs::path archive;
        std::string named;  // what the message must name
    } cases[] = {{missing, missing.string()}, {local.Path(), "127.0.0.9"}};
    for (const auto& c : cases) {
        data->Users().Run("UPDATE UTENTI SET DEVAZID = '[ALTROVE]\nArchivio=" + c.archive.string() +
                          "\n' WHERE CODICE = 4;\n");
        auto answer = Post("/Pdfill/UnionePdf", R"({"UtenteId": 4, "Ditta": "ALTROVE", "FileInput1": "/tmp/a.pdf",
                                                   "FileInput2": "/tmp/b.pdf", "FileOutput": "/tmp/c.pdf"})");
        EXPECT_EQ(Field(answer, "Status"), "-1") << c.archive;
        EXPECT_NE(Field(answer, "Messaggio").find(c.named), std::string::npos) << answer;
    }
    EXPECT_TRUE(fs::is_empty(missing.parent_path()));
    EXPECT_FALSE(fs::exists(tools.Path() / "eseguito"));
}

// A file name holding a NUL names no file: refused before either tool runs.
TEST_F(DocumentEndpoints, FileNamesWithNulAreRefused) {
    TempDir tools;
    fs::path script = tools.Path() / "pdfill";
    WriteExecutable(script, "#!/bin/sh\ntouch \"$(dirname \"$0\")/eseguito\"\n");
    SetPdfill(script.string());
    fs::create_directory(Home() / "qpdf");
    fs::create_symlink(script, Home() / "qpdf" / "qpdf");
    for (const char* route : {"/Pdfill/UnionePdf", "/QPdf/UnionePdf"})
        for (const char* field : {"FileInput1", "FileInput2", "FileOutput"}) {
            boost::json::object body{{"UtenteId", 1}, {"Ditta", "MAGAZZINO SUD"}, {"FileInput1", "/tmp/a.pdf"},
                                     {"FileInput2", "/tmp/b.pdf"}, {"FileOutput", "/tmp/c.pdf"}};
            body[field] = std::string("/tmp/x\0y.pdf", 13);
            EXPECT_EQ(Post(route, boost::json::serialize(body)),
                      parse(R"j({"Status": "-1", "Messaggio": "Nome file non valido: /tmp/x (contiene il carattere NUL)"})j"))
                << route << " " << field;
        }
    EXPECT_FALSE(fs::exists(tools.Path() / "eseguito"));
}

// ---- picture upload ----

struct PictureUpload : DocumentEndpoints {
    PictureUpload() : DocumentEndpoints([](const TempDir& home) { fs::create_directory(home.Path() / "scan"); }) {}

    boost::json::value Upload(const std::string& nome, const std::string& bytes) {
        return Post("/picture/upload", R"({"UtenteId": 1, "Ditta": "MAGAZZINO SUD", "Stream": )" +
                                           Quote(platform::Base64Encode(bytes)) + R"(, "Nome": )" + nome + "}");
    }
    std::vector<std::string> Listing(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PictureUpload, StoresTheJpegUnderTheNameWithJpgExtension) {
    const std::string jpeg = MakeJpeg(64, 48);
    struct Case {
        const char* nome;  // JSON text
        const char* stored;
    } cases[] = {
        {R"("ABC123.png")", "ABC123.jpg"},
        {R"("senza estensione")", "senza estensione.jpg"},
        {R"("a.b.c")", "a.b.jpg"},
        {R"("x'$(y) \"z\".JPEG")", "x'$(y) \"z\".jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Upload(c.nome, jpeg), parse(R"({"Status": "1", "Messaggio": ""})")) << c.nome;
        EXPECT_EQ(JpegSize(ReadFile(Home() / "scan" / c.stored)), std::make_pair(64, 48)) << c.nome;
    }
    EXPECT_EQ(Listing(Home() / "scan").size(), std::size(cases));  // no temporary file left

    // A second upload under the same name replaces the file; a link there is
    // replaced, not followed.
    TempDir outside;
    outside.Write("bersaglio", "fuori");
    fs::create_symlink(outside.Path() / "bersaglio", Home() / "scan" / "link.jpg");
    EXPECT_EQ(Field(Upload(R"("ABC123")", MakeJpeg(8, 8)), "Status"), "1");
    EXPECT_EQ(Field(Upload(R"("link.png")", jpeg), "Status"), "1");
    EXPECT_EQ(JpegSize(ReadFile(Home() / "scan" / "ABC123.jpg")), std::make_pair(8, 8));
    EXPECT_FALSE(fs::is_symlink(Home() / "scan" / "link.jpg"));
    EXPECT_EQ(ReadFile(outside.Path() / "bersaglio"), "fuori");
}

TEST_F(PictureUpload, ABodyThatIsNoJpegWritesNothing) {
    std::string jpeg = MakeJpeg(32, 32);
    auto notJpeg = Upload(R"("ABC.png")", "\x89PNG\r\n\x1a\n not a jpeg at all");
    EXPECT_EQ(Field(notJpeg, "Status"), "0");
    EXPECT_NE((Field(notJpeg, "Messaggio")).find("Not a JPEG file"), std::string::npos) << notJpeg;
    // Cut short: the decoder's warning is an error here.
    EXPECT_EQ(Field(Upload(R"("ABC.png")", jpeg.substr(0, jpeg.size() / 2)), "Status"), "0");
    // A header claiming a huge image is refused before anything is allocated.
    std::string huge = jpeg;
    auto sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = huge[sof + 7] = '\x4E';  // 20000 x 20000
    huge[sof + 6] = huge[sof + 8] = '\x20';
    auto big = Upload(R"("ABC.png")", huge);
    EXPECT_EQ(big, parse(R"({"Status": "0", "Messaggio": "Immagine troppo grande: 20000x20000"})"));
    auto badBase64 = Post("/picture/upload", R"({"Stream": "@@@@", "Nome": "ABC.png"})");
    EXPECT_EQ(Field(badBase64, "Status"), "0");
    EXPECT_NE((Field(badBase64, "Messaggio")).find("Base64"), std::string::npos);
    EXPECT_TRUE(Listing(Home() / "scan").empty());
}

TEST_F(PictureUpload, HostileNamesNeverWriteOutsideScan) {
    const std::string jpeg = MakeJpeg(16, 16);
    auto before = Listing(Home());
    TempDir outside;
    for (const char* nome : {R"("../fuori.png")", R"("../../fuori")", R"("/tmp/assoluto.png")", R"("sotto/file.png")",
                             R"("..\\fuori.png")", R"("C:\\scan\\x.png")", R"("..")", R"(".")", R"("")",
                             R"(".nascosto.png")", R"("a\u0000b.png")", R"("riga\ndue.png")", R"("scan/../../x")"}) {
        auto answer = Upload(nome, jpeg);
        EXPECT_EQ(Field(answer, "Status"), "0") << nome;
        EXPECT_TRUE((Field(answer, "Messaggio")).starts_with("Nome file non valido")) << answer;
    }
    auto outsideName = Quote((outside.Path() / "x.png").string());
    EXPECT_EQ(Field(Upload(outsideName, jpeg), "Status"), "0");
    EXPECT_TRUE(fs::is_empty(outside.Path()));
    EXPECT_EQ(Listing(Home()), before);
    EXPECT_FALSE(fs::exists("/tmp/assoluto.jpg"));
}

TEST_F(DocumentEndpoints, UploadWithoutScanFolder) {
    EXPECT_EQ(Post("/picture/upload", R"({"Stream": ")" + platform::Base64Encode(MakeJpeg(8, 8)) +
                                          R"(", "Nome": "ABC.png"})"),
              parse(R"({"Status": "0", "Messaggio": "Directory \"scan\" non trovata nell'installazione del server"})"));
    EXPECT_FALSE(fs::exists(Home() / "scan"));
}

}  // namespace
}  // namespace quarzel::test
