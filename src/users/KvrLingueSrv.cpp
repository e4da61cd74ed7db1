/*
 * Loads a user's two language codes and then the component texts of one project and situation,
 * inside one transaction that each return path rolls back. The first query decides whether the
 * second runs: an unknown user, or one whose codes are both 0, gets the response with an empty
 * list.
 */
#include "users/KvrLingueSrv.h"

#include "db/Query.h"
#include "users/KvrDBUtility.h"

namespace quarzel::users {

TLingueComponentResponse CaricaLingueComponent(db::Connection& userDatabase, int user, int progetto, int situazione) {
    TLingueComponentResponse response;
    auto t = CreaTransazione(userDatabase, {});
    {
        db::Query q(*t, "SELECT * FROM UTENTI WHERE CODICE=:CODICE");
        q.SetInteger("CODICE", user);
        q.Open();
        if (q.Eof()) {
            t->Rollback();
            return response;
        }
        auto lingua = [&q](const char* column) { return q.HasField(column) ? q.FieldByName(column).AsInteger() : 0; };
        response.Lingua1 = lingua("LINGUA1");
        response.Lingua2 = lingua("LINGUA2");
    }
    // One non-zero code is enough to go on. The second query does not filter by language, so rows
    // in languages other than the user's two come along.
    if (response.Lingua1 == 0 && response.Lingua2 == 0) {
        t->Rollback();
        return response;
    }
    db::Query q(*t,
                "SELECT\n  COMPONENTNAME,\n  CODICELINGUA,\n  TESTO\nFROM\n  LINGUECOMPONENT\nWHERE\n"
                "  CODICEPROGETTO=:PROGETTO\n  AND\n  CODICESITUAZIONE=:SITUAZIONE");
    q.SetInteger("PROGETTO", progetto).SetInteger("SITUAZIONE", situazione);
    for (q.Open(); !q.Eof(); q.Next())
        response.Lingue.push_back({q.FieldByName("COMPONENTNAME").AsString(), q.FieldByName("CODICELINGUA").AsInteger(),
                                   q.FieldByName("TESTO").AsString()});
    q.Close();
    t->Rollback();
    return response;
}

}  // namespace quarzel::users
