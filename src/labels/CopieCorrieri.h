#pragma once
// Copies of what the carriers' services were sent and answered, kept on
// disk in the folder a system parameter names: one file per exchange,
// named by shipment id and time stamp only (nothing from a reply chooses a
// path), readable by the server's user only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Dates.h"

namespace quarzel::labels {

// `cartella` (a separator added when missing) + the shipment id as 8 digits
// + "_" + the time as yyyymmddhhnnsszzz + "_" + `nome` + `estensione`.
std::string PercorsoCopia(const std::string& cartella, std::int32_t idSpedizione, platform::TDateTime ora,
                          const std::string& nome, const char* estensione = ".json");
// What is wrong with the folder for the copies, as the engines report it at
// start: "<prefisso>Directory sto. files non impostata" when empty, and
// "<prefisso>Directory sto. files \"<cartella>\" non trovata" when it is
// not a folder (an empty one included); none when it is usable.
std::vector<std::string> ProblemiCartellaCopie(const std::string& cartella, const std::string& prefisso);
// Creates or replaces the file (mode 600); false when it cannot be written.
bool ScriviCopia(const std::string& percorso, const std::string& contenuto);

}  // namespace quarzel::labels
