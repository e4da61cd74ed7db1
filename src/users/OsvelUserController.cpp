/*
 * Serves the five POST calls under /user, each turning a JSON body into a typed record and
 * rendering a response record. Login, ElencoDitte, SettaDitta and Lingue build their own
 * TLumbIni22 on the terminal INI file for the request; Pulsanti goes to the company's archive
 * instead. The handlers store nothing in the controller, so the calls after the login carry the
 * user id in their own body. Business refusals come back as a Status text, while a missing
 * database or archive is thrown as an exception.
 */
#include "users/OsvelUserController.h"

#include "platform/Errors.h"
#include "server/OpenApi.h"
#include "server/Sessione.h"
#include "users/KvrLingueSrv.h"
#include "users/LumbIni22.h"
#include "users/RegolePulsanti.h"
#include "users/UserRecords.h"

namespace quarzel::users {

using server::ActionDef;
using server::Act;
using server::Descrivi;
using server::HttpAnswer;
using server::TCorpoDescritto;

server::ControllerDef TOsvelUserController::Routes() {
    using C = TOsvelUserController;
    // The record types given to Descrivi are not tied to the handler by the compiler, since an
    // action takes no arguments. Changing the type in a handler's BodyAs or Render means changing
    // it here too.
    auto post = [](const char* name, const char* path, HttpAnswer (C::*action)(), TCorpoDescritto richiesta,
                   TCorpoDescritto risposta) {
        return ActionDef{.name = name, .methods = {"POST"}, .path = path, .produces = "application/json",
                         .handler = Act(action), .request = std::move(richiesta), .response = std::move(risposta)};
    };
    return {"TOsvelUserController",
            "/user",
            {
                post("Login", "/login", &C::Login, Descrivi<TOsvelUserLoginRequest>(), Descrivi<TLoginResponse>()),
                post("ElencoDitte", "/ditte", &C::ElencoDitte, Descrivi<server::TSessione>(),
                     Descrivi<TElencoDitteResponse>()),
                post("SettaDitta", "/settaDitta", &C::SettaDitta, Descrivi<TSettaDittaRequest>(),
                     Descrivi<TResponse>()),
                post("Lingue", "/lingue", &C::Lingue, Descrivi<TLingueRequest>(), Descrivi<TLingueComponentResponse>()),
                post("Pulsanti", "/pulsanti", &C::Pulsanti, Descrivi<TPulsantiRequest>(),
                     Descrivi<TPulsantiResponse>()),
            }};
}

HttpAnswer TOsvelUserController::Login() {
    auto request = BodyAs<TOsvelUserLoginRequest>();
    TLumbIni22 ini(Context.env, kIniTerminali, Context.env.home.string());
    TUserLogin login = ini.LoginOsvelUser(request.Utente, request.Password);
    TLoginResponse response;
    // A refused login is still an ordinary answer, with Status "0".
    response.Status = login.Valido ? "1" : "0";
    response.UserId = login.Id;
    response.Ditta = login.Ditta;
    return Render(response);
}

HttpAnswer TOsvelUserController::ElencoDitte() {
    auto request = BodyAs<server::TSessione>();
    TLumbIni22 ini(Context.env, kIniTerminali, Context.env.home.string());
    // The record's constructor sets Status "1", so an empty company list also counts as success.
    return Render(TElencoDitteResponse(ini.ElencoDitteUtente(request.UserId)));
}

HttpAnswer TOsvelUserController::SettaDitta() {
    auto request = BodyAs<TSettaDittaRequest>();
    TLumbIni22 ini(Context.env, kIniTerminali, Context.env.home.string());
    return Render(TResponse(ini.SettaDittaUtente(request.UtenteId, request.Ditta)));
}

HttpAnswer TOsvelUserController::Lingue() {
    auto request = BodyAs<TLingueRequest>();
    TLumbIni22 ini(Context.env, kIniTerminali, Context.env.home.string());
    auto database = ini.DatabaseOsvelUser();
    // This test has to come before the dereference below.
    if (!database) throw Exception("File " + std::string(kIniTerminali) + " non trovato");
    return Render(CaricaLingueComponent(*database, request.UtenteId, request.Progetto, request.Situazione));
}

HttpAnswer TOsvelUserController::Pulsanti() {
    auto request = BodyAs<TPulsantiRequest>();
    auto archivio = ApriArchivioUtente(Context.env, request.UtenteId, request.Ditta);
    if (!archivio) throw Exception("Archivio non configurato per la ditta " + request.Ditta);
    TPulsantiResponse response;
    // The optional separates a missing row from an empty rule: a key whose REGOLE is empty still
    // answers "1".
    if (auto regole = RegolePulsante(*archivio, request.Pulsante)) {
        response.Status = "1";
        response.Regole = *regole;
    } else {
        response.Status = "-2";
        response.Messaggio = "Pulsante non\rinizializzato.\randare nella\rsezione di\rInizializzazione\rRegole Quenby";
    }
    return Render(response);
}

}  // namespace quarzel::users
