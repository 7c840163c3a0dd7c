/*
 * Maps a device status code to its display text: the three on-line codes share one text, as do the
 * two TCP codes, and an unknown code gives an empty view.
 */
#include "model/device_status.h"

namespace ks::model {

std::string_view StatusText(int32_t status) {
    // Each return is a string literal, so the view stays valid after the call.
    switch (status) {
        case kStatusOffLine:
            return "OFF-LINE";
        case kStatusOnLine:
        case kStatusOnLineQuiet:
        case kStatusOnLineSecured:
            return "ON-LINE";
        case kStatusRebooting:
            return "Rebooting";
        case kStatusRebootFailed:
            return "Failed to reboot";
        case kStatusUploading:
            return "Uploading firmware";
        case kStatusUploaded:
            return "Firmware uploaded";
        case kStatusUploadFailed:
            return "Failed to upload firmware";
        case kStatusMacMismatch:
            return "MAC doesn't match the IP";
        case kStatusOnLineTcp:
        case kStatusOnLineTcpSecured:
            return "ON-LINE (TCP)";
        case kStatusInitializing:
            return "Initializing ...";
        case kStatusNew:
            return "New...";
        default:
            return "";
    }
}

}  // namespace ks::model
