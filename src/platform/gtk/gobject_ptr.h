// Owners of what GLib and the toolkits hand out with a reference or an allocation of the
// caller's: each gives it back with the matching release when it goes, on every way out of a
// function. Objects whose ownership passes on (to a signal, a destroy notify, a deleter of
// their own) are released there instead.
#pragma once

#include <glib-object.h>

#include <memory>

namespace zelvarion::webview::gtk {

template <auto Release>
struct ReleasedBy {
    template <typename T>
    void operator()(T* held) const {
        Release(held);
    }
};

// A pointer owned until the holder goes, given back by Release (a function of GLib's kind,
// taking the pointer).
template <typename T, auto Release>
using Owned = std::unique_ptr<T, ReleasedBy<Release>>;

// A reference of a GObject (a toolkit's widget-less objects, JavaScriptCore's values).
template <typename T>
using GObjectPtr = Owned<T, g_object_unref>;

// One more reference of a GObject (none for none), owned from here on: for holding an object
// that was lent.
template <typename T>
GObjectPtr<T> another_reference(T* object) {
    return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GSourcePtr = Owned<GSource, g_source_unref>;
using GCharPtr = Owned<gchar, g_free>;
// A list's own links; what they point to is not the list's.
using GListPtr = Owned<GList, g_list_free>;
// A NULL-terminated array of strings, each freed with it.
using GStrvPtr = Owned<gchar*, g_strfreev>;

// Where a call reports its failure: it is handed out(), and the GError it leaves, if any, is
// freed with the slot. GLib wants the place empty when a call is handed it, so one slot serves
// calls that run only while none has failed.
class GErrorSlot {
  public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;
    ~GErrorSlot() {
        if (error_ != nullptr) g_error_free(error_);
    }

    GError** out() { return &error_; }
    const GError* get() const { return error_; }

  private:
    GError* error_ = nullptr;
};

}  // namespace zelvarion::webview::gtk
