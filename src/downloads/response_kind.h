// Whether an answer to a followed link is a file to save or a page to show.
#pragma once

#include <string_view>

namespace zelvarion::downloads {

// True for a Content-Disposition that asks for the answer to be saved ("attachment", with or
// without parameters, in any case).
bool asks_to_be_saved(std::string_view content_disposition);

// Whether the web engine shows an answer of this media type (parameters allowed) as a document
// of its own: markup, text, images, PDF, and audio and video, which it plays. Asking the engine
// itself costs a quarter of a second of the event loop the first time (its media framework
// starts up), so the table is kept here.
bool engine_shows_type(std::string_view media_type);

// What the engine would do with the answer had it followed the link itself: save an attachment
// or a type it cannot show, show the rest.
inline bool save_answer(bool attachment, bool engine_shows_type) {
    return attachment || !engine_shows_type;
}

}  // namespace zelvarion::downloads
