/*
 * Binds the upload action to SalvaImmagine and describes its request and response records for the
 * API description. A picture that cannot be stored still yields a normally rendered record, with
 * the outcome in Status.
 */
#include "documents/ImmaginiController.h"

#include "documents/DocumentRecords.h"
#include "documents/Immagini.h"
#include "server/OpenApi.h"

namespace quarzel::documents {

using server::ActionDef;
using server::Act;
using server::HttpAnswer;

server::ControllerDef TPictureController::Routes() {
    using C = TPictureController;
    return {"TPictureController",
            "/picture",
            {
                ActionDef{.name = "Upload", .methods = {"POST"}, .path = "/upload", .produces = "application/json",
                          .handler = Act(&C::Upload), .request = server::Descrivi<TPictureUploadRequest>(),
                          .response = server::Descrivi<TPictureUploadResponse>()},
            }};
}

HttpAnswer TPictureController::Upload() {
    // The body is read before SalvaImmagine is entered, so an exception from BodyAs does not
    // become Status "0" there.
    return Render(SalvaImmagine(Context.env, BodyAs<TPictureUploadRequest>()));
}

}  // namespace quarzel::documents
