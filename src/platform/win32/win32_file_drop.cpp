/*
 * Turns an OLE drag over a window into reports of file paths. Entry reads the paths from the data
 * object and remembers whether there were any; that flag decides the drop effect while the drag
 * moves, and whether leaving counts as a cancel. A drop reads the paths afresh from its own data
 * object. Drags without files get no effect and no report.
 */
#include "platform/win32/win32_file_drop.h"

#include <shellapi.h>

#include "platform/win32/wide_text.h"

namespace zelvarion::webview::win32 {

std::vector<std::string> dragged_paths(IDataObject* data) {
    std::vector<std::string> paths;
    if (data == nullptr) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;
    auto* drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal));
    if (drop != nullptr) {
        const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT at = 0; at < count; ++at) {
            // The first call gives the length without the terminator, the second needs room for
            // it: for `C:\a.txt` that is 8 characters and a buffer of 9, the ninth being the
            // string's own terminator.
            std::wstring path(::DragQueryFileW(drop, at, nullptr, 0), L'\0');
            ::DragQueryFileW(drop, at, path.data(), static_cast<UINT>(path.size() + 1));
            paths.push_back(os::win32::utf8_of(path));
        }
        ::GlobalUnlock(medium.hGlobal);
    }
    ::ReleaseStgMedium(&medium);
    return paths;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::QueryInterface(REFIID asked, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(asked, IID_IDropTarget) || IsEqualIID(asked, IID_IUnknown)) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FileDropTarget::Release() {
    // Kept in a local because the counter goes with the object when the last reference is given
    // up.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL,
                                                    DWORD* effect) {
    std::vector<std::string> paths = dragged_paths(data);
    carries_files_ = !paths.empty();
    if (effect != nullptr) *effect = carries_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (carries_files_ && report_) report_(FileDragStep::Hovered, std::move(paths));
    return S_OK;
}

// No data object comes with a move, so the answer rests on what DragEnter found.
HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    if (effect != nullptr) *effect = carries_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave() {
    if (carries_files_ && report_) report_(FileDragStep::Cancelled, {});
    carries_files_ = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    std::vector<std::string> paths = dragged_paths(data);
    // A drop ends the drag without a DragLeave, so the flag is cleared here.
    carries_files_ = false;
    if (effect != nullptr) *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!paths.empty() && report_) report_(FileDragStep::Dropped, std::move(paths));
    return S_OK;
}

}  // namespace zelvarion::webview::win32
