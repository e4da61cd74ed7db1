// The metrics' text as Prometheus reads it: families sorted by name, label
// values escaped, histogram buckets cumulative with sum and count, values
// read from their owner when asked for.
#include <gtest/gtest.h>

#include <string>

#include "platform/Metriche.h"

namespace quarzel::platform::metriche {
namespace {

// The appended line feed anchors the end of the line, so an expected value of 3 is not satisfied
// by 30.
bool Contiene(const std::string& testo, const std::string& riga) { return testo.find(riga + "\n") != std::string::npos; }

TEST(Metriche, TextFormat) {
    Contatori richieste("prova_requests_total", "Requests", {"route", "status"});
    richieste.Aggiungi({"/a", "200"});
    richieste.Aggiungi({"/a", "200"}, 2);
    // Quote, backslash and line feed are the characters the text format escapes in a label value;
    // this one holds all three.
    richieste.Aggiungi({"/b \"x\" \\ y\nz", "500"});
    // The bounds are passed in descending order, yet the buckets must count upwards: 0.0625 and
    // 0.125 give 2 at 0.125 and still 2 at 0.5, and the value 2 appears only under +Inf, making 3.
    // The observations are exact binary fractions, so their sum is exactly 2.1875.
    Istogrammi durate("prova_duration_seconds", "Durations", {"route"}, {0.5, 0.125});
    durate.Osserva({"/a"}, 0.0625);
    durate.Osserva({"/a"}, 0.125);  // on a bound: counted in that bucket
    durate.Osserva({"/a"}, 2);
    Livelli inServizio("prova_in_service", "In service", {});
    // A level can go down as well as up: 3 and then -1 leave 2. With no labels, the line has no
    // braces.
    inServizio.Aggiungi({}, 3);
    inServizio.Aggiungi({}, -1);
    Rilevati aperti("prova_open", "Open", "gauge", {"database"},
                    [] { return std::vector<std::pair<Etichette, double>>{{{"/db/utenti.fdb"}, 4}}; });

    const std::string t = TestoPrometheus();
    EXPECT_TRUE(Contiene(t, "# HELP prova_requests_total Requests"));
    EXPECT_TRUE(Contiene(t, "# TYPE prova_requests_total counter"));
    EXPECT_TRUE(Contiene(t, "prova_requests_total{route=\"/a\",status=\"200\"} 3"));
    EXPECT_TRUE(Contiene(t, "prova_requests_total{route=\"/b \\\"x\\\" \\\\ y\\nz\",status=\"500\"} 1")) << t;
    EXPECT_EQ(richieste.Valore({"/a", "200"}), 3u);

    EXPECT_TRUE(Contiene(t, "# TYPE prova_duration_seconds histogram"));
    EXPECT_TRUE(Contiene(t, "prova_duration_seconds_bucket{route=\"/a\",le=\"0.125\"} 2")) << t;
    EXPECT_TRUE(Contiene(t, "prova_duration_seconds_bucket{route=\"/a\",le=\"0.5\"} 2"));
    EXPECT_TRUE(Contiene(t, "prova_duration_seconds_bucket{route=\"/a\",le=\"+Inf\"} 3"));
    EXPECT_TRUE(Contiene(t, "prova_duration_seconds_sum{route=\"/a\"} 2.1875"));
    EXPECT_TRUE(Contiene(t, "prova_duration_seconds_count{route=\"/a\"} 3"));

    EXPECT_TRUE(Contiene(t, "prova_in_service 2"));
    EXPECT_TRUE(Contiene(t, "prova_open{database=\"/db/utenti.fdb\"} 4"));

    // Families in the order of their names.
    EXPECT_LT(t.find("# HELP prova_duration_seconds"), t.find("# HELP prova_in_service"));
    EXPECT_LT(t.find("# HELP prova_open"), t.find("# HELP prova_requests_total"));
}

TEST(Metriche, AFamilyGoneLeavesTheText) {
    {
        // The inner block ends the family's life between the two looks at the text. Construction
        // alone enters it among the families TestoPrometheus writes, and destruction must take it
        // out again, since that function receives no list of them.
        Contatori c("prova_temporanea_total", "Gone soon", {});
        c.Aggiungi({});
        EXPECT_NE(TestoPrometheus().find("prova_temporanea_total 1\n"), std::string::npos);
    }
    EXPECT_EQ(TestoPrometheus().find("prova_temporanea_total"), std::string::npos);
}

}  // namespace
}  // namespace quarzel::platform::metriche
