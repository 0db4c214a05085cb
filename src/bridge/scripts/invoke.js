// __KOVRA_IPC__, __KOVRA__ and __KOVRA_INVOKE__: the requests of the top-level document.
// keyField is the text '"__KOVRA_INVOKE_KEY__":"<key>"'. It lives only in this closure: no
// public function holds it in its source, and it is written into the posted text, never into
// an object, so no getter, setter, toJSON or replaced built-in of the page ever sees it.
// assetUrl is [before, after]: an asset URL is before + protocol + after + encoded path.
// The document draws a token of its own, kept in the window property stamp[0] and sent in
// the field stamp[1] of every request: the shell's answers and events for this document
// test it first, so one that arrives after the window moved on does nothing in the next page.
(function (k, keyField, assetUrl, stamp) {
    "use strict";
    const w = k.window;
    // A frame must never send a request that carries the key.
    if (w !== w.top) {
        return undefined;
    }
    const fixed = (value) => ({ __proto__: null, value, writable: false, enumerable: false, configurable: false });

    // 128 random bits as 32 hexadecimal digits. Only whether a document holds it matters: the
    // page may read its own token, which aims the shell's scripts at itself and grants nothing.
    const hexDigits = "0123456789abcdef";
    const tokenWords = new k.Uint32Array(4);
    k.getRandomValues(tokenWords);
    let token = "";
    for (let word = 0; word < tokenWords.length; word++) {
        for (let shift = 28; shift >= 0; shift -= 4) {
            token += hexDigits[(tokenWords[word] >>> shift) & 15];
        }
    }
    k.defineProperty(w, stamp[0], fixed(token));
    const documentField = "\"" + stamp[1] + "\":\"" + token + "\"";

    function __KOVRA_IPC__(message) {
        if (k.pattern !== "brownfield") {
            return;
        }
        const text = k.serialise(message);
        if (typeof text !== "string" || text[0] !== "{") {
            throw new k.TypeError("__KOVRA_IPC__ takes a message object");
        }
        // Written last, so the key and the token win over fields of those names the page sent.
        k.post(k.stringSlice(text, 0, -1) + (text === "{}" ? "" : ",") + documentField + "," +
               keyField + "}");
    }
    k.defineProperty(w, "__KOVRA_IPC__", fixed(k.freeze(__KOVRA_IPC__)));

    // Drawn in batches: one call of the random source costs about as much as filling 64.
    const drawn = new k.Uint32Array(64);
    let nextDrawn = drawn.length;
    function randomIdentifier() {
        if (nextDrawn === drawn.length) {
            k.getRandomValues(drawn);
            nextDrawn = 0;
        }
        return drawn[nextDrawn++];
    }

    function transformCallback(callback, once) {
        // A drawn identifier that is still waiting for its answer is drawn again: redefining
        // its property would leave the earlier request without an answer.
        let identifier;
        let property;
        do {
            identifier = randomIdentifier();
            property = "_" + identifier;
        } while (k.hasOwn(w, property));
        k.defineProperty(w, property, {
            __proto__: null,
            value: function (result) {
                if (once) {
                    k.deleteProperty(w, property);
                }
                return callback && callback(result);
            },
            writable: false,
            enumerable: false,
            configurable: true,
        });
        return identifier;
    }

    function convertFileSrc(filePath, protocol = "asset") {
        return assetUrl[0] + protocol + assetUrl[1] + k.encodeURIComponent(filePath);
    }

    k.defineProperty(w, "__KOVRA__", fixed(k.freeze({ transformCallback, convertFileSrc })));

    // Requests made before __KOVRA_IPC__ exists wait here; a 50 ms poll hands them on.
    const waiting = [];
    let poll = null;
    function send(message) {
        const ipc = w.__KOVRA_IPC__;
        if (typeof ipc === "function") {
            ipc(message);
            return;
        }
        k.arrayPush(waiting, message);
        if (poll !== null) {
            return;
        }
        poll = k.setInterval(function () {
            const ready = w.__KOVRA_IPC__;
            if (typeof ready !== "function") {
                return;
            }
            k.clearInterval(poll);
            poll = null;
            while (waiting.length > 0) {
                ready(k.arrayShift(waiting));
            }
        }, 50);
    }

    function __KOVRA_INVOKE__(cmd, args = {}) {
        return new k.Promise(function (resolve, reject) {
            let message;
            if (typeof cmd === "string") {
                message = args;
                message.cmd = cmd;
            } else if (typeof cmd === "object" && cmd !== null) {
                message = cmd;
            } else {
                reject(new k.Error("Invalid argument type."));
                return;
            }
            const callback = transformCallback(function (result) {
                resolve(result);
                k.deleteProperty(w, "_" + error);
            }, true);
            const error = transformCallback(function (failure) {
                reject(failure);
                k.deleteProperty(w, "_" + callback);
            }, true);
            message.callback = callback;
            message.error = error;
            send(message);
        });
    }
    k.defineProperty(w, "__KOVRA_INVOKE__", fixed(k.freeze(__KOVRA_INVOKE__)));

    // What the other scripts use, so a page that shadows a global cannot redirect them.
    return k.freeze({
        invoke: __KOVRA_INVOKE__,
        invokeModule: (module, message) => __KOVRA_INVOKE__("kovra", { __kovraModule: module, message }),
    });
})
