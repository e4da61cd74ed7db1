#pragma once
// Request and response records of the PDF merges and the picture upload.
#include <boost/describe/class.hpp>

#include <charconv>
#include <string>

#include "server/Request.h"
#include "server/Response.h"

namespace quarzel::documents {

using server::TRequest;
using server::TResponse;

// Both merges: full paths on the server machine, given as they are.
struct TPdfillUnionePdfRequest : TRequest {
    std::string FileInput1;
    std::string FileInput2;
    std::string FileOutput;
};
BOOST_DESCRIBE_STRUCT(TPdfillUnionePdfRequest, (TRequest), (FileInput1, FileInput2, FileOutput))

// Status "0": the tool ran (its exit code is not looked at); "-1": it could
// not be run, with Messaggio.
struct TPdfillUnionePdfResponse : TResponse {
    using TResponse::TResponse;
};
BOOST_DESCRIBE_STRUCT(TPdfillUnionePdfResponse, (TResponse), ())

struct TPictureUploadRequest : TRequest {
    std::string Stream;  // Base64 of the JPEG bytes
    std::string Nome;    // file name; stored with the extension ".jpg"
};
BOOST_DESCRIBE_STRUCT(TPictureUploadRequest, (TRequest), (Stream, Nome))

// Status "1": stored; "0": not stored, with Messaggio.
struct TPictureUploadResponse : TResponse {
    using TResponse::TResponse;
    // True unless Status reads as the integer 1 (text that is no number reads as 0).
    bool IsOnError() const {
        int value = 0;
        auto [end, ec] = std::from_chars(Status.data(), Status.data() + Status.size(), value);
        return ec != std::errc() || end != Status.data() + Status.size() || value != 1;
    }
};
BOOST_DESCRIBE_STRUCT(TPictureUploadResponse, (TResponse), ())

}  // namespace quarzel::documents
