// Files dropped on a web view: the runtime's child window takes the drop, and the page hands the
// files to the program with a message.
#include <string>
#include <vector>

#include "platform/webview2/webview2_view_state.h"

namespace zelvarion::webview::win32 {

// The web view's own child window covers the window and holds the runtime's drop target, so a
// drop reaches the page or nothing: the page's script hands it to the shell where the window
// takes drops, and keeps the dropped file from replacing the page; elsewhere the page handles
// its drops itself.
void allow_dropped_files(ICoreWebView2Controller* controller) {
    ICoreWebView2Controller4* fourth = nullptr;
    if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller4,
                                          reinterpret_cast<void**>(&fourth)))) {
        return;
    }
    fourth->put_AllowExternalDrop(TRUE);
    fourth->Release();
}

// The paths of the File objects the page sent with its message.
std::vector<std::string> files_sent_along(ICoreWebView2WebMessageReceivedEventArgs* args) {
    std::vector<std::string> paths;
    ICoreWebView2WebMessageReceivedEventArgs2* second = nullptr;
    if (FAILED(args->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                    reinterpret_cast<void**>(&second)))) {
        return paths;
    }
    ComReference<ICoreWebView2WebMessageReceivedEventArgs2> held(second);
    ICoreWebView2ObjectCollectionView* objects = nullptr;
    if (FAILED(held->get_AdditionalObjects(&objects)) || objects == nullptr) return paths;
    ComReference<ICoreWebView2ObjectCollectionView> held_objects(objects);
    UINT32 count = 0;
    if (FAILED(objects->get_Count(&count))) return paths;
    for (UINT32 at = 0; at < count; ++at) {
        IUnknown* object = nullptr;
        if (FAILED(objects->GetValueAtIndex(at, &object)) || object == nullptr) continue;
        ComReference<IUnknown> held_object(object);
        ICoreWebView2File* file = nullptr;
        if (FAILED(
                object->QueryInterface(IID_ICoreWebView2File, reinterpret_cast<void**>(&file)))) {
            continue;
        }
        ComReference<ICoreWebView2File> held_file(file);
        LPWSTR path = nullptr;
        if (SUCCEEDED(file->get_Path(&path)) && path != nullptr) paths.push_back(taken_text(path));
    }
    return paths;
}

}  // namespace zelvarion::webview::win32
