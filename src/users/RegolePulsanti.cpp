/*
 * Reads one function key's rule text from the archive and folds it to capitals.
 */
#include "users/RegolePulsanti.h"

#include "users/KvrDBUtility.h"

namespace quarzel::users {

std::optional<std::string> RegolePulsante(db::Connection& archivio, int pulsante) {
    auto q = CreaQuery(archivio);
    q->SetSQL("SELECT REGOLE FROM INIQNB\nWHERE (NRPULSANTE=:PULSANTE)");
    q->SetString("PULSANTE", std::to_string(pulsante));
    q->Open();
    if (q->Eof()) return std::nullopt;
    std::string regole = q->FieldByName("REGOLE").AsString();
    // Just the ASCII letters are shifted, so "ab1" becomes "AB1" and accented letters keep their
    // bytes.
    for (char& c : regole)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return regole;
}

}  // namespace quarzel::users
