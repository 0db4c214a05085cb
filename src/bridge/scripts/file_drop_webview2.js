// Files dragged onto a WebView2 window that takes drops itself. The runtime's own drop target
// covers the window, so this listener of the top-level document hands the drag to the shell:
// it keeps a dropped file from being opened in place of the page, and sends the drop's File
// objects with its message, whose paths the program reads. The message carries the key, which
// only this closure holds, and files travel only through the channel captured here: no page
// can pass files of its own off as a drop.
// keyField is the text '"__KOVRA_INVOKE_KEY__":"<key>"'.
(function (k, keyField) {
    "use strict";
    const w = k.window;
    const webview = w.chrome && w.chrome.webview;
    if (w !== w.top || !webview || typeof webview.postMessageWithAdditionalObjects !== "function") {
        return;
    }
    const postWithFiles = webview.postMessageWithAdditionalObjects.bind(webview);
    const listen = w.addEventListener.bind(w);

    // A request of the bridge's envelope that is never answered.
    function notice(step) {
        return '{"cmd":"__fileDrop","callback":0,"error":0,"step":"' + step + '",' + keyField + "}";
    }

    // Text and links dragged within the page stay the page's own.
    function carriesFiles(event) {
        const types = event.dataTransfer && event.dataTransfer.types;
        if (!types) {
            return false;
        }
        for (let at = 0; at < types.length; at++) {
            if (types[at] === "Files") {
                return true;
            }
        }
        return false;
    }

    // Each element entered and left raises its own pair: the drag is over the window while
    // more have been entered than left.
    let depth = 0;
    const capture = { capture: true };
    listen("dragenter", function (event) {
        if (!carriesFiles(event)) {
            return;
        }
        event.preventDefault();
        if (depth++ === 0) {
            k.post(notice("hover"));
        }
    }, capture);
    listen("dragover", function (event) {
        if (!carriesFiles(event)) {
            return;
        }
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
    }, capture);
    listen("dragleave", function (event) {
        if (!carriesFiles(event) || depth === 0) {
            return;
        }
        if (--depth === 0) {
            k.post(notice("cancel"));
        }
    }, capture);
    listen("drop", function (event) {
        if (!carriesFiles(event)) {
            return;
        }
        event.preventDefault();
        event.stopImmediatePropagation();
        depth = 0;
        postWithFiles(notice("drop"), event.dataTransfer.files);
    }, capture);
})
