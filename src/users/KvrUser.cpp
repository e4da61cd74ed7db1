/*
 * Holds one user's row and looks up that user's parameters. The calls build on each other:
 * ConnettiDB opens DBUser, SetCodiceUtente fills the fields from UTENTI, and GetParamDevaZid
 * searches with the code and company loaded there. Both reads use a transaction of their own and
 * roll it back after reading.
 */
#include "users/KvrUser.h"

#include "db/Query.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace quarzel::users {

void TKvrUser::ConnettiDB(const TDBConnectionInfo& info) { ApriDatabaseDaInfo(DBUser, info, settings_); }

void TKvrUser::SetCodiceUtente(int code) {
    db::Transaction t(DBUser);
    t.Start();
    db::Query q(t, "SELECT * FROM UTENTI WHERE CODICE=:CODICE");
    q.SetInteger("CODICE", code);
    q.Open();
    // Thrown before any field is assigned, so an unknown code leaves the previously loaded user in
    // place.
    if (q.Eof()) throw Exception("Utente " + std::to_string(code) + " non trovato");
    CodiceUtente = q.FieldByName("CODICE").AsInteger();
    NomeUtente = q.FieldByName("NOMEUTENTE").AsString();
    DittaUtente = q.FieldByName("DITTA").AsString();
    PasswordUtente = q.FieldByName("PWDUTENTE").AsString();
    Info2 = q.FieldByName("INFO2").AsString();
    q.Close();
    t.Rollback();
}

std::string TKvrUser::GetParamDevaZid(const std::string& name) {
    db::Transaction t(DBUser);
    t.Start();
    db::Query q(t,
                "SELECT\n  VALORE\nFROM\n  TABDEVAZID\nWHERE\n  UTENTE=:UTENTE\n  AND\n  INTESTAZIONE=:INTESTAZIONE\n"
                "  AND\n  PARAMETRO=:PARAMETRO");
    q.SetInteger("UTENTE", CodiceUtente).SetString("INTESTAZIONE", DittaUtente).SetString("PARAMETRO", name);
    q.Open();
    std::string value = q.Eof() ? std::string() : q.Field(0).AsString();
    q.Close();
    t.Rollback();
    return value;
}

}  // namespace quarzel::users
