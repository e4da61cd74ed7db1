#pragma once
// The shipment database of the back office, as the server's INI file names
// it: the setting "Archivio" of the INI's user and company in that user's
// settings text (UTENTI.DEVAZID), opened from its folder (with "dati.ini"
// beside it).
#include "db/Connection.h"
#include "platform/Settings.h"
#include "server/MVCEngine.h"

namespace quarzel::shipments {

// False when the setting is empty, the user database cannot be read or the
// archive cannot be opened.
bool ApriArchivioSpedizioni(const platform::ServerEnvironment& env, db::Connection& connection);

// The back office's check of the server and its shipment database: the
// database is opened and closed again, and the answer is always
// {"status": "ok"}.
std::string TestArchivioSpedizioni(const platform::ServerEnvironment& env);
// That answer in the published description of the routes.
server::TCorpoDescritto DescrizioneTestArchivio();

// An error as the back office shows it: one line, no trailing break.
std::string TestoErroreUfficio(const std::exception& e);

}  // namespace quarzel::shipments
