// Runs the injected bridge script in a stand-in page and checks one scenario.
// Usage: node bridge_scripts_test.js <values.json> <scenario>
// The values file is written by bridge_scripts_test.cpp: the assembled scripts and the values
// that went into them. Exit code 0 means the scenario held.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");
const nodeCrypto = require("node:crypto");

const [valuesPath, scenario] = process.argv.slice(2);
const values = JSON.parse(fs.readFileSync(valuesPath, "utf8"));
const KEY = values.key;

// An element of the stand-in document.
class Element {
    constructor(tag, attributes = {}, parent = null) {
        this.tagName = tag.toUpperCase();
        this.attributes = attributes;
        this.parentElement = parent;
        this.listeners = {};
    }
    hasAttribute(name) {
        return Object.prototype.hasOwnProperty.call(this.attributes, name);
    }
    get href() {
        return this.attributes.href;
    }
    get target() {
        return this.attributes.target || "";
    }
    addEventListener(type, listener) {
        (this.listeners[type] ||= []).push(listener);
    }
}

function makeEvent(target, fields = {}) {
    return Object.assign({
        target,
        defaultPrevented: false,
        stopped: false,
        preventDefault() {
            this.defaultPrevented = true;
        },
        stopImmediatePropagation() {
            this.stopped = true;
        },
    }, fields);
}

// A top-level document or a frame, with the channel of the chosen web view. A top-level
// document draws tokenWords for its token (the words of values.document.token), or random
// words without them.
function makePage({ frame = false, href = "kovra://localhost/index.html", script = values.script,
                    webView = "webkit", tokenWords = [1, 2, 3, 4] } = {}) {
    // Numbers a test puts here come first in the next draw.
    const random = frame || !tokenWords ? [] : [...tokenWords];
    const posted = [];
    const postedWithObjects = [];
    const warnings = [];
    const document = new Element("#document");
    document.readyState = "loading";
    document.body = null;
    document.base = null;
    document.querySelector = (selector) => (selector === "head base" ? document.base : null);
    const channel = { postMessage: (text) => posted.push(text) };
    const sandbox = {
        document,
        location: { href, protocol: new URL(href).protocol, host: new URL(href).host },
        console: { warn: (...args) => warnings.push(args.join(" ")), error: () => {}, log: console.log },
        crypto: { getRandomValues: (array) => {
            nodeCrypto.randomFillSync(array);
            for (let at = 0; at < array.length && random.length > 0; at++) array[at] = random.shift();
            return array;
        } },
        setInterval, clearInterval, setTimeout, clearTimeout,
        alert: function originalAlert() {},
        confirm: function originalConfirm() { return true; },
        prompt: function originalPrompt() { return null; },
        Notification: function OriginalNotification() {},
    };
    if (webView === "webkit") {
        sandbox.webkit = { messageHandlers: { ipc: channel } };
    } else {
        channel.postMessageWithAdditionalObjects = (text, objects) => postedWithObjects.push([text, objects]);
        sandbox.chrome = { webview: channel };
    }
    // The window's own listeners, with their options.
    const windowListeners = [];
    sandbox.addEventListener = (type, listener, options) => windowListeners.push({ type, listener, options });
    const context = vm.createContext(sandbox);
    vm.runInContext(`var window = globalThis; var self = globalThis; var top = ${frame ? "{}" : "globalThis"};`,
                    context);
    vm.runInContext(script, context, { filename: "injected.js" });
    const run = (code) => vm.runInContext(code, context);
    const messages = () => posted.map((text) => JSON.parse(text));
    const loadBody = () => {
        document.readyState = "interactive";
        document.body = new Element("body", {}, null);
        for (const listener of document.listeners.DOMContentLoaded || []) listener({});
    };
    // Calls the window's listeners of the type, in order, as the capture phase at the window does.
    const dispatch = (type, fields = {}) => {
        const event = makeEvent(null, fields);
        for (const entry of windowListeners) {
            if (entry.type === type && !event.stopped) entry.listener(event);
        }
        return event;
    };
    return { context, run, posted, postedWithObjects, messages, warnings, document, loadBody, random,
             windowListeners, dispatch, window: run("window") };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// A click on a span inside a link of the page, as the body's listeners hear it; what the page
// posted meanwhile.
function clickLink(page, { href, target, base }) {
    page.loadBody();
    if (base) page.document.base = new Element("base", { target: base });
    const link = new Element("a", { href, ...(target ? { target } : {}) }, page.document.body);
    const inner = new Element("span", {}, link);
    const before = page.posted.length;
    const event = makeEvent(inner);
    for (const listener of page.document.body.listeners.click) listener(event);
    return { event, sent: page.messages().slice(before) };
}

function assertNoKey(text, where) {
    assert.ok(!String(text).includes(KEY), `${where} shows the invoke key`);
}

// Every function and object reachable from the page's globals, two levels deep.
function publicFunctions(page) {
    const found = [];
    const seen = new Set();
    const visit = (value, path, depth) => {
        if (value === null || (typeof value !== "object" && typeof value !== "function")) return;
        if (seen.has(value)) return;
        seen.add(value);
        if (typeof value === "function") found.push([path, value]);
        if (depth === 0) return;
        for (const name of Reflect.ownKeys(value)) {
            const descriptor = Reflect.getOwnPropertyDescriptor(value, name);
            for (const part of ["value", "get", "set"]) {
                if (descriptor && descriptor[part]) visit(descriptor[part], `${path}.${String(name)}`, depth - 1);
            }
        }
    };
    visit(page.window, "window", 2);
    return found;
}

const scenarios = {
    async "page load sends the notification and the permission query with the key"() {
        const page = makePage({ href: "kovra://localhost/index.html?x=1" });
        await settle();
        const messages = page.messages();
        for (const message of messages) assert.equal(message.__KOVRA_INVOKE_KEY__, KEY);
        const initialized = messages.find((m) => m.cmd === "__initialized");
        assert.deepEqual(initialized.url, "kovra://localhost/index.html?x=1");
        assert.equal(typeof initialized.callback, "number");
        assert.equal(typeof initialized.error, "number");
        assert.equal(messages.at(-1), initialized, "the notification is the last step");
        const query = messages.find((m) => m.__kovraModule === "Notification");
        assert.deepEqual(query.message, { cmd: "isNotificationPermissionGranted" });
        assert.equal(query.cmd, "kovra");
    },

    async "no public function shows the key in its source"() {
        const page = makePage();
        const functions = publicFunctions(page);
        const names = functions.map(([path]) => path);
        for (const expected of ["window.__KOVRA_IPC__", "window.__KOVRA_INVOKE__",
                                "window.__KOVRA_POST_MESSAGE__", "window.__KOVRA__.transformCallback",
                                "window.__KOVRA__.convertFileSrc", "window.ipc.postMessage",
                                "window.Notification", "window.Notification.requestPermission",
                                `window.${values.deliveryName}`]) {
            assert.ok(names.includes(expected), `${expected} was not found`);
        }
        for (const [path, fn] of functions) {
            assertNoKey(String(fn), `String(${path})`);
            assertNoKey(Function.prototype.toString.call(fn), `toString of ${path}`);
        }
        assertNoKey(page.run("String(__KOVRA_IPC__)"), "String(__KOVRA_IPC__)");
        assertNoKey(page.run("JSON.stringify(Object.getOwnPropertyNames(window).map(String))"), "global names");
    },

    async "built-ins replaced by the page never see the key"() {
        const page = makePage();
        await settle();
        const before = page.posted.length;
        const seen = page.run(`(function () {
            const seen = [];
            const apply = Reflect.apply;
            const originalStringify = JSON.stringify;
            const originalPush = Array.prototype.push;
            let inside = false;
            const describe = (value) => {
                try { return typeof value === "string" ? value : String(apply(originalStringify, JSON, [value])); }
                catch (e) { return "unprintable"; }
            };
            // Records what a spy saw; spies called while recording are ignored, not recursed into.
            const note = (...values) => {
                if (inside) return;
                inside = true;
                try {
                    let text = "";
                    for (const value of values) text += " " + describe(value);
                    apply(originalPush, seen, [text]);
                } finally { inside = false; }
            };
            const wrap = (owner, name) => {
                const original = owner[name];
                owner[name] = function (...args) {
                    note(name, this, ...args);
                    const result = apply(original, this, args);
                    note(name + " returned", result);
                    return result;
                };
            };
            wrap(JSON, "stringify");
            for (const name of ["slice", "concat", "startsWith", "substring", "toLowerCase", "replace"]) wrap(String.prototype, name);
            for (const name of ["push", "shift", "join", "map"]) wrap(Array.prototype, name);
            for (const name of ["defineProperty", "freeze", "assign", "fromEntries", "keys"]) wrap(Object, name);
            wrap(Reflect, "deleteProperty");
            wrap(Function.prototype, "call");
            wrap(Function.prototype, "apply");
            wrap(Function.prototype, "bind");
            wrap(crypto, "getRandomValues");
            wrap(window, "setInterval");
            wrap(window, "setTimeout");
            wrap(webkit.messageHandlers.ipc, "postMessage");
            Object.defineProperty(Object.prototype, "__KOVRA_INVOKE_KEY__", {
                configurable: true, set(value) { note("setter", value); }, get() { return undefined; } });
            Object.defineProperty(String.prototype, "toJSON", {
                configurable: true, writable: true, value: function () { note("toJSON", String(this)); return String(this); } });
            const OriginalPromise = Promise;
            window.Promise = class extends OriginalPromise { constructor(executor) { note("Promise"); super(executor); } };
            const message = { cmd: "direct", nested: { deep: [1, 2] } };
            __KOVRA_IPC__(message);
            note("message afterwards", message, Object.getOwnPropertyNames(message));
            __KOVRA_INVOKE__("viaInvoke", { m: new Map([["a", 1]]) });
            Notification.requestPermission();
            new Notification("title", { body: "b" });
            __KOVRA_POST_MESSAGE__({ cmd: "plain" });
            __KOVRA__.transformCallback(() => {}, true);
            return seen;
        })()`);
        await settle();
        assert.ok(seen.length > 0, "the spies were called");
        for (const entry of seen) assertNoKey(entry, `page spy saw "${entry.slice(0, 80)}"`);
        const after = page.messages().slice(before);
        const keyed = after.filter((m) => m.__KOVRA_INVOKE_KEY__ === KEY).map((m) => m.cmd);
        assert.ok(keyed.includes("direct") && keyed.includes("viaInvoke"), "requests still carry the key");
        assert.equal(after.find((m) => m.cmd === "plain").__KOVRA_INVOKE_KEY__, undefined);
        assert.equal(page.run("Object.prototype.hasOwnProperty.call({}, '__KOVRA_INVOKE_KEY__')"), false);
    },

    async "the page's message object never receives the key"() {
        const page = makePage();
        const fields = page.run(`(function () {
            const message = { cmd: "x" };
            __KOVRA_IPC__(message);
            return JSON.stringify(Object.getOwnPropertyNames(message).map((name) => [name, message[name]]));
        })()`);
        assert.equal(fields, JSON.stringify([["cmd", "x"]]));
    },

    async "a key field sent by the page is overridden"() {
        const page = makePage();
        page.run(`__KOVRA_IPC__({ cmd: "forged", __KOVRA_INVOKE_KEY__: "guess" })`);
        page.run(`__KOVRA_IPC__({})`);
        const [forged, empty] = page.messages().slice(-2);
        assert.equal(forged.__KOVRA_INVOKE_KEY__, KEY);
        assert.deepEqual(empty, { __KOVRA_DOCUMENT__: values.document.token, __KOVRA_INVOKE_KEY__: KEY });
        assert.throws(() => page.run(`__KOVRA_IPC__("text")`));
    },

    async "the fixed globals cannot be replaced"() {
        const page = makePage();
        const original = page.run("__KOVRA_IPC__");
        page.run("__KOVRA_IPC__ = function () {}; delete window.__KOVRA_IPC__;");
        assert.equal(page.run("__KOVRA_IPC__"), original);
        assert.throws(() => page.run(`"use strict"; window.__KOVRA_IPC__ = 1;`));
        assert.throws(() => page.run(`Object.defineProperty(window, "__KOVRA_IPC__", { value: 1 })`));
        for (const name of ["__KOVRA_IPC__", "ipc", "__KOVRA_PATTERN__", "__KOVRA__"]) {
            const descriptor = page.run(`Object.getOwnPropertyDescriptor(window, "${name}")`);
            assert.equal(descriptor.writable, false, name);
            assert.equal(descriptor.configurable, false, name);
            assert.ok(page.run(`Object.isFrozen(window["${name}"])`), `${name} is frozen`);
        }
        assert.deepEqual(page.run("JSON.stringify(__KOVRA_PATTERN__)"), JSON.stringify({ pattern: "brownfield" }));
    },

    async "frames get the channel but no keyed request"() {
        const page = makePage({ frame: true });
        await settle();
        for (const name of ["__KOVRA_IPC__", "__KOVRA_INVOKE__", "__KOVRA__"]) {
            assert.equal(page.run(`typeof window.${name}`), "undefined", name);
        }
        assert.equal(page.run("alert.name"), "originalAlert");
        assert.equal(page.run("confirm.name"), "originalConfirm");
        assert.equal(page.run("Notification.name"), "OriginalNotification");
        assert.equal(page.run("typeof window.ipc.postMessage"), "function");
        assert.equal(page.run("typeof __KOVRA_POST_MESSAGE__"), "function");
        assert.deepEqual(page.posted, [], "a frame posts nothing by itself");
        page.run(`__KOVRA_POST_MESSAGE__({ cmd: "fromFrame" })`);
        for (const text of page.posted) assertNoKey(text, "a frame's posted text");
    },

    async "invoke settles through one-shot callbacks"() {
        const page = makePage();
        await settle();
        const start = page.posted.length;
        page.run(`window.outcomes = [];
            __KOVRA_INVOKE__("first", { a: 1 }).then((v) => outcomes.push(["resolved", v]));
            __KOVRA_INVOKE__({ cmd: "second", b: 2 }).catch((e) => outcomes.push(["rejected", e]));
            __KOVRA_INVOKE__(42).catch((e) => outcomes.push(["invalid", e instanceof Error, e.message]));`);
        const [first, second] = page.messages().slice(start);
        assert.equal(first.cmd, "first");
        assert.equal(first.a, 1);
        assert.equal(second.cmd, "second");
        assert.equal(second.b, 2);
        assert.notEqual(first.callback, first.error);
        page.run(`window["_${first.callback}"]({ answer: true })`);
        page.run(`window["_${second.error}"]("refused")`);
        await settle();
        assert.deepEqual(JSON.parse(page.run("JSON.stringify(outcomes)")),
                         [["invalid", true, "Invalid argument type."], ["resolved", { answer: true }], ["rejected", "refused"]]);
        for (const id of [first.callback, first.error, second.callback, second.error]) {
            assert.equal(page.run(`"_${id}" in window`), false, `_${id} is gone`);
        }
        assert.equal(page.posted.length, start + 2, "the invalid call sends nothing");
    },

    async "transformCallback keeps repeating callbacks"() {
        const page = makePage();
        page.run(`window.calls = []; window.id = __KOVRA__.transformCallback((v) => calls.push(v), false);
                  window.once = __KOVRA__.transformCallback((v) => calls.push(v), true);`);
        page.run(`window["_" + id](1); window["_" + id](2); window["_" + once](3);`);
        assert.deepEqual(JSON.parse(page.run("JSON.stringify(calls)")), [1, 2, 3]);
        assert.equal(page.run(`("_" + id) in window`), true);
        assert.equal(page.run(`("_" + once) in window`), false);
        const descriptor = page.run(`Object.getOwnPropertyDescriptor(window, "_" + id)`);
        assert.equal(descriptor.writable, false);
        assert.equal(descriptor.configurable, true);
    },

    async "transformCallback never takes the identifier of a callback still waiting"() {
        const page = makePage();
        page.random.push(7, 7, 7, 8);
        // Identifiers are drawn in batches: the queued numbers come with the next batch.
        page.run(`window.calls = []; window.first = null;
                  for (let at = 0; at <= 64 && first !== 7; at++) first = __KOVRA__.transformCallback((v) => calls.push("first " + v), true);
                  window.second = __KOVRA__.transformCallback((v) => calls.push("second " + v), true);`);
        assert.deepEqual([page.run("first"), page.run("second")], [7, 8]);
        page.run(`window._7(1); window._8(2);`);
        assert.deepEqual(JSON.parse(page.run("JSON.stringify(calls)")), ["first 1", "second 2"]);
    },

    async "answer scripts hand over values unchanged or warn"() {
        const page = makePage();
        for (const [index, answer] of values.answers.entries()) {
            page.run(`window.received = undefined;
                      Object.defineProperty(window, "_${answer.callback}", { value: (v) => { window.received = v; }, configurable: true });`);
            page.run(answer.script);
            assert.deepEqual(JSON.parse(page.run("JSON.stringify(received)")), JSON.parse(answer.json), `answer ${index}`);
        }
        for (const [index, batch] of values.batches.entries()) {
            page.run(`window.received = [];
                      Object.defineProperty(window, "_${batch.callback}", { value: (v) => { received.push(v); }, configurable: true });`);
            page.run(batch.script);
            assert.deepEqual(JSON.parse(page.run("JSON.stringify(received)")), batch.json.map((text) => JSON.parse(text)),
                             `batch ${index}`);
        }
        page.run(values.missingCallback.script);
        assert.deepEqual(page.warnings, [values.missingCallback.warning]);
        page.run(values.consoleError);
    },

    async "scripts for another document do nothing there"() {
        const page = makePage();
        page.run(`window.calls = []; window.parsed = 0;
            for (const handler of [501, 502, 503, 504, 701, 702, 703, 704, 709]) {
                Object.defineProperty(window, "_" + handler, { value: (e) => calls.push(handler), configurable: true });
            }
            // A page that replaced JSON.parse would see a large value read in it.
            const parse = JSON.parse;
            JSON.parse = function (text) { parsed++; return parse(text); };`);
        const calls = () => JSON.parse(page.run("JSON.stringify(calls.splice(0))"));
        for (const script of values.events.listen) page.run(script);
        page.run(values.elsewhere.answer);
        page.run(values.elsewhere.batch);
        page.run(values.elsewhere.withoutToken);
        assert.deepEqual(calls(), [], "no callback of this document was called");
        assert.equal(page.run("parsed"), 0, "no value was read here");
        // Each answer still finds no callback, as after a reload.
        assert.deepEqual(page.warnings.map((text) => text.match(/callback id (\d+) /)[1]), ["701", "702", "702", "703"]);
        page.run(values.elsewhere.listen);
        page.run(values.elsewhere.unlisten);
        page.run(values.elsewhere.deliver);
        page.run(values.elsewhere.deliverLarge);
        assert.deepEqual(calls(), [], "no listener heard an event of another document");
        page.run(values.events.deliverUnlabelled);
        assert.deepEqual(calls(), [503, 502, 501], "listeners of another document are not added, nor any removed");
        page.run(values.elsewhere.here);
        assert.deepEqual(calls(), [704], "the stamped document is answered");

        // A document the injected script never ran in holds no token: nothing is its.
        const bare = vm.createContext({ console: { warn: () => {} } });
        vm.runInContext(`var window = globalThis; window.calls = [];
            Object.defineProperty(window, "_704", { value: () => calls.push(704) });`, bare);
        vm.runInContext(values.elsewhere.here, bare);
        assert.equal(vm.runInContext("calls.length", bare), 0);
    },

    async "requests carry the document's token, which the page cannot change"() {
        const page = makePage();
        await settle();
        const { property, token } = values.document;
        for (const message of page.messages()) assert.equal(message.__KOVRA_DOCUMENT__, token);
        page.run(`__KOVRA_IPC__({ cmd: "forged", __KOVRA_DOCUMENT__: "0000000100000002000000030000000a" })`);
        assert.equal(page.messages().at(-1).__KOVRA_DOCUMENT__, token);
        page.run(`window["${property}"] = "changed"; delete window["${property}"];`);
        assert.throws(() => page.run(`Object.defineProperty(window, "${property}", { value: "changed" })`));
        assert.equal(page.run(`window["${property}"]`), token);
        const descriptor = page.run(`Object.getOwnPropertyDescriptor(window, "${property}")`);
        assert.equal(descriptor.writable, false);
        assert.equal(descriptor.configurable, false);
        assert.equal(descriptor.enumerable, false);
        // Drawn anew by every document; a frame has none and sends no request.
        const drawn = [makePage({ tokenWords: null }), makePage({ tokenWords: null })]
            .map((other) => other.run(`window["${property}"]`));
        for (const other of drawn) assert.match(other, /^[0-9a-f]{32}$/);
        assert.notEqual(drawn[0], drawn[1]);
        assert.equal(makePage({ frame: true }).run(`typeof window["${property}"]`), "undefined");
    },

    async "post message writes maps as objects"() {
        const page = makePage();
        page.run(`__KOVRA_POST_MESSAGE__({ cmd: "m", map: new Map([["a", 1], ["b", new Map([["c", 2]])]]) })`);
        assert.deepEqual(page.messages().at(-1), { cmd: "m", map: { a: 1, b: { c: 2 } } });
        assert.equal(page.run(`Object.hasOwn(Map.prototype, "toJSON")`), false, "nothing is left on Map");
        // A page's own toJSON on Map runs first, as it does for the page's JSON.stringify.
        page.run(`Map.prototype.toJSON = function () { return new Map([["size", this.size]]); }`);
        page.run(`__KOVRA_POST_MESSAGE__({ cmd: "m", map: new Map([["a", 1]]) })`);
        assert.deepEqual(page.messages().at(-1), { cmd: "m", map: { size: 1 } });
        page.run(`delete Map.prototype.toJSON; Object.freeze(Map.prototype)`);
        page.run(`__KOVRA_POST_MESSAGE__({ cmd: "m", map: new Map([["a", 1]]) })`);
        assert.deepEqual(page.messages().at(-1), { cmd: "m", map: { a: 1 } });
    },

    async "metadata names the windows"() {
        const page = makePage();
        assert.deepEqual(JSON.parse(page.run("JSON.stringify(__KOVRA_METADATA__)")),
                         { __windows: [{ label: "main" }, { label: "second" }], __currentWindow: { label: "main" } });
        page.run(values.windowListScript);
        assert.deepEqual(JSON.parse(page.run("JSON.stringify(__KOVRA_METADATA__.__windows)")), [{ label: "main" }]);
    },

    async "events reach matching listeners, last registered first"() {
        const page = makePage();
        page.run(`window.calls = [];
            for (const handler of [501, 502, 503, 504]) {
                Object.defineProperty(window, "_" + handler, { value: (e) => calls.push([handler, e.id, e.windowLabel, e.payload]) });
            }`);
        for (const script of values.events.listen) page.run(script);
        const calls = () => JSON.parse(page.run("JSON.stringify(calls.splice(0))"));
        page.run(values.events.deliverUnlabelled);
        assert.deepEqual(calls(), [[503, 3, null, { n: 1 }], [502, 2, null, { n: 1 }], [501, 1, null, { n: 1 }]]);
        page.run(values.events.deliverToSecond);
        assert.deepEqual(calls(), [[502, 2, "second", [1]], [501, 1, "second", [1]]]);
        page.run(values.events.unlistenFirst);
        page.run(values.events.deliverUnlabelled);
        assert.deepEqual(calls(), [[503, 3, null, { n: 1 }], [502, 2, null, { n: 1 }]]);
        page.run(values.events.deliverProto);
        assert.deepEqual(calls(), [[504, 4, null, "p"]]);
        page.run("JSON.parse = () => ({ replaced: true });");
        page.run(values.events.deliverLarge);
        assert.deepEqual(calls()[0][3], JSON.parse(values.events.largePayload));
        page.run(values.events.deliverKept);
        const kept = JSON.parse(values.events.keptPayload);
        assert.deepEqual(calls().map((call) => call[3]), [kept, kept]);
        page.run(values.events.deliverNobody);
        assert.deepEqual(calls(), []);
    },

    async "joined scripts run as evaluations of their own would"() {
        const page = makePage();
        page.run(`window.calls = []; window.reported = [];
            window.reportError = (error) => reported.push(error.message);
            for (const id of [601, 602, 603]) {
                Object.defineProperty(window, "_" + id, { value: (v) => calls.push([id, v]), configurable: true });
            }`);
        // Twice: the names of one evaluation never meet those of another.
        page.run(values.joined);
        page.run(values.joined);
        const once = [[601, "first"], [602, 1], [602, 2], [602, 1], [602, 2], [603, "last"]];
        assert.deepEqual(JSON.parse(page.run("JSON.stringify(calls)")), [...once, ...once]);
        assert.deepEqual(JSON.parse(page.run("JSON.stringify(reported)")), ["thrown", "thrown"]);
    },

    async "events need no registry before the first listen"() {
        const page = makePage();
        page.run(values.events.deliverUnlabelled);
        page.run(values.events.unlistenFirst);
    },

    async "notification permission follows the shell"() {
        for (const [answer, expected] of [[true, "granted"], [false, "denied"], [null, "default"]]) {
            const page = makePage();
            await settle();
            assert.equal(page.run("Notification.permission"), "default");
            const query = page.messages().find((m) => m.message && m.message.cmd === "isNotificationPermissionGranted");
            page.run(`window["_${query.callback}"](${JSON.stringify(answer)})`);
            await settle();
            assert.equal(page.run("Notification.permission"), expected);
        }
        const page = makePage({ href: "http://localhost:8787/" });
        await settle();
        const query = page.messages().find((m) => m.message && m.message.cmd === "isNotificationPermissionGranted");
        page.run(`window["_${query.error}"]("Scope not defined")`);
        await settle();
        assert.equal(page.run("Notification.permission"), "default", "a refusal leaves default");
        assert.throws(() => page.run(`Notification.permission = "granted"`), (e) => e.message === "Readonly property");
        assert.equal(page.run("Notification.permission"), "default");

        page.run(`window.result = null; Notification.requestPermission().then((r) => { result = r; })`);
        const request = page.messages().at(-1);
        assert.deepEqual(request.message, { cmd: "requestNotificationPermission" });
        page.run(`window["_${request.callback}"]("denied")`);
        await settle();
        assert.equal(page.run("result"), "denied");
        assert.equal(page.run("Notification.permission"), "denied");

        page.run(`new Notification("Race", { body: "finished" })`);
        const shown = page.messages().at(-1);
        assert.equal(shown.__kovraModule, "Notification");
        assert.deepEqual(shown.message, { cmd: "notification", options: { body: "finished", title: "Race" } });
        assert.throws(() => page.run(`Notification("x")`), (e) => e.name === "TypeError");
    },

    async "alert, confirm and prompt stay the engine's own"() {
        for (const href of ["kovra://localhost/index.html", "http://localhost:8787/"]) {
            const page = makePage({ href });
            await settle();
            const before = page.posted.length;
            assert.equal(page.run("alert.name"), "originalAlert", href);
            assert.equal(page.run("confirm.name"), "originalConfirm", href);
            assert.equal(page.run("prompt.name"), "originalPrompt", href);
            assert.equal(page.run(`confirm("Lauf löschen?")`), true, href);
            page.run(`alert("Hallo"); prompt("Startnummer")`);
            assert.deepEqual(page.posted.slice(before), [], href);
        }
    },

    async "links that leave an own page go to the shell"() {
        const cases = [
            { href: "https://example.com/x", target: "_blank", opens: true },
            { href: "http://example.com/", target: "_blank", opens: true },
            { href: "mailto:a@b.c", target: "_blank", opens: true },
            { href: "tel:123", target: "_blank", opens: true },
            { href: "https://example.com/", target: "", base: "_blank", opens: true },
            { href: "https://example.com/", target: "_self", base: "_blank", opens: false },
            { href: "https://example.com/", target: "", opens: false },
            { href: "file:///etc/passwd", target: "_blank", opens: false },
            { href: "javascript:void(0)", target: "_blank", opens: false },
        ];
        const pages = [
            { href: "kovra://localhost/index.html", script: values.script },
            { href: "https://kovra.localhost/index.html", script: values.scriptWebView2, webView: "webview2" },
        ];
        for (const where of pages) {
            for (const c of cases) {
                const page = makePage(where);
                const { event, sent } = clickLink(page, c);
                assert.equal(event.defaultPrevented, c.opens, JSON.stringify([where.href, c]));
                if (c.opens) {
                    assert.deepEqual(sent.map((m) => [m.__kovraModule, m.message]), [["Shell", { cmd: "open", path: c.href }]]);
                } else {
                    assert.deepEqual(sent, []);
                }
            }
        }
        const page = makePage();
        page.loadBody();
        const event = makeEvent(new Element("div", {}, page.document.body));
        for (const listener of page.document.body.listeners.click) listener(event);
        assert.equal(event.defaultPrevented, false, "a click outside links");
    },

    async "links of other pages are left to the engine"() {
        // The shell would refuse their requests; the engine asks for a new window instead.
        const pages = [
            { href: "http://localhost:8787/", script: values.script },
            { href: "https://kovra.localhost/index.html", script: values.script },
            { href: "kovra://localhost.example/index.html", script: values.script },
            { href: "kovra://localhost/index.html", script: values.scriptWebView2, webView: "webview2" },
            { href: "https://kovra.localhost:8443/index.html", script: values.scriptWebView2, webView: "webview2" },
        ];
        for (const where of pages) {
            for (const c of [{ href: "https://example.com/x", target: "_blank" },
                             { href: "mailto:a@b.c", target: "", base: "_blank" }]) {
                const page = makePage(where);
                const { event, sent } = clickLink(page, c);
                assert.equal(event.defaultPrevented, false, JSON.stringify([where.href, c]));
                assert.deepEqual(sent, [], JSON.stringify([where.href, c]));
            }
        }
    },

    async "drag regions ask the window to move or toggle"() {
        const cases = [
            { button: 0, detail: 1, attribute: true, type: "startDragging" },
            { button: 0, detail: 2, attribute: true, type: "__toggleMaximize" },
            { button: 0, detail: 3, attribute: true, type: null },
            { button: 2, detail: 1, attribute: true, type: null },
            { button: 0, detail: 1, attribute: false, type: null },
        ];
        for (const c of cases) {
            const page = makePage();
            const target = new Element("div", c.attribute ? { "data-kovra-drag-region": "" } : {});
            const event = makeEvent(target, { button: c.button, detail: c.detail });
            const before = page.posted.length;
            for (const listener of page.document.listeners.mousedown) listener(event);
            const sent = page.messages().slice(before);
            assert.equal(event.defaultPrevented, c.type !== null, JSON.stringify(c));
            assert.equal(event.stopped, c.type !== null, JSON.stringify(c));
            if (c.type) {
                assert.deepEqual(sent.map((m) => [m.__kovraModule, m.message]),
                                 [["Window", { cmd: "manage", data: { cmd: { type: c.type } } }]]);
            } else {
                assert.deepEqual(sent, []);
            }
        }
    },

    async "drops on a WebView2 window go to the shell with their files"() {
        const page = makePage({ script: values.scriptWebView2Drops, webView: "webview2" });
        // Captured at injection: what the page puts there later never carries a drop.
        page.run(`chrome.webview.postMessageWithAdditionalObjects = () => { throw new Error("replaced"); }`);
        assert.ok(page.windowListeners.every((entry) => entry.options && entry.options.capture));
        const files = (types) => ({ dataTransfer: { types, files: ["start.csv"], dropEffect: "none" } });
        const notices = () => page.messages().filter((m) => m.cmd === "__fileDrop");
        // Text dragged within the page is the page's own.
        const text = page.dispatch("dragover", files(["text/plain"]));
        assert.equal(text.defaultPrevented, false);
        // Entering nested elements is one hover; leaving the last one is the cancel.
        assert.ok(page.dispatch("dragenter", files(["Files"])).defaultPrevented);
        page.dispatch("dragenter", files(["Files"]));
        page.dispatch("dragleave", files(["Files"]));
        assert.deepEqual(notices().map((m) => m.step), ["hover"]);
        page.dispatch("dragleave", files(["Files"]));
        assert.deepEqual(notices().map((m) => m.step), ["hover", "cancel"]);
        for (const notice of notices()) assert.equal(notice.__KOVRA_INVOKE_KEY__, KEY);
        // A drop is never opened in place of the page, and its files go along with the notice.
        page.dispatch("dragenter", files(["Files"]));
        const over = page.dispatch("dragover", files(["Files"]));
        assert.ok(over.defaultPrevented);
        assert.equal(over.dataTransfer.dropEffect, "copy");
        const dropped = page.dispatch("drop", files(["Files"]));
        assert.ok(dropped.defaultPrevented && dropped.stopped);
        assert.equal(page.postedWithObjects.length, 1);
        const [notice, objects] = page.postedWithObjects[0];
        assert.deepEqual(JSON.parse(notice),
                         { cmd: "__fileDrop", callback: 0, error: 0, step: "drop", __KOVRA_INVOKE_KEY__: KEY });
        assert.deepEqual(objects, ["start.csv"]);
        // The next drag after a drop is a hover of its own.
        page.dispatch("dragenter", files(["Files"]));
        page.dispatch("dragleave", files(["Files"]));
        assert.deepEqual(notices().map((m) => m.step), ["hover", "cancel", "hover", "hover", "cancel"]);
        // A window that takes no drops, and a frame, leave drops to the page.
        const own = makePage({ script: values.scriptWebView2, webView: "webview2" });
        assert.equal(own.dispatch("drop", files(["Files"])).defaultPrevented, false);
        const frame = makePage({ script: values.scriptWebView2Drops, webView: "webview2", frame: true });
        assert.deepEqual(frame.windowListeners, []);
    },

    async "asset URLs follow the web view"() {
        const webkit = makePage();
        assert.equal(webkit.run(`__KOVRA__.convertFileSrc("/tmp/a b#.png")`), "asset://localhost/%2Ftmp%2Fa%20b%23.png");
        assert.equal(webkit.run(`__KOVRA__.convertFileSrc("x", "stream")`), "stream://localhost/x");
        const webview2 = makePage({ script: values.scriptWebView2, webView: "webview2" });
        assert.equal(webview2.run(`__KOVRA__.convertFileSrc("C:\\\\a.png")`), "https://asset.localhost/C%3A%5Ca.png");
        await settle();
        assert.ok(webview2.messages().some((m) => m.cmd === "__initialized" && m.__KOVRA_INVOKE_KEY__ === KEY),
                  "WebView2 pages post through chrome.webview");
    },

    async "the link watch answers a plain link's click once"() {
        // The watch's world: the page's document, its clicks and its address, nothing else.
        class HTMLAnchorElement extends Element {}
        class HTMLAreaElement extends Element {}
        const listeners = [];
        const sandbox = {
            HTMLAnchorElement, HTMLAreaElement, location: { href: "http://localhost:8787/#live" },
            addEventListener: (type, listener, capture) => listeners.push({ type, listener, capture }),
        };
        const context = vm.createContext(sandbox);
        vm.runInContext(values.linkFollow, context, { filename: "link_follow_webkit.js" });
        assert.deepEqual(listeners.map((l) => [l.type, l.capture]), [["click", true]]);
        const click = (node) => listeners[0].listener({ composedPath: () => node ? [node, {}] : [{}] });
        const follows = (url) => vm.runInContext("zelvarionFollowsLink", context)(url);
        const cases = [
            // [what was clicked, the navigation asked about, followed]
            [new HTMLAnchorElement("a", { href: "http://localhost:8787/export.csv" }), "http://localhost:8787/export.csv", true],
            [new HTMLAreaElement("area", { href: "http://localhost:8787/a.csv" }), "http://localhost:8787/a.csv#x", true],
            [new HTMLAnchorElement("a", { href: "http://localhost:8787/e.csv", target: "_TOP" }), "http://localhost:8787/e.csv", true],
            [new HTMLAnchorElement("a", { href: "http://localhost:8787/e.csv", download: "" }), "http://localhost:8787/e.csv", false],
            [new HTMLAnchorElement("a", { href: "http://localhost:8787/e.csv", target: "_blank" }), "http://localhost:8787/e.csv", false],
            [new HTMLAnchorElement("a", { href: "http://localhost:8787/e.csv", target: "liste" }), "http://localhost:8787/e.csv", false],
            [new HTMLAnchorElement("a", { href: "http://localhost:8787/e.csv" }), "http://localhost:8787/other.csv", false],
            [new HTMLAnchorElement("a", { href: "http://localhost:8787/#top" }), "http://localhost:8787/#top", false],
            [null, "http://localhost:8787/e.csv", false],
        ];
        for (const [node, url, followed] of cases) {
            click(node);
            assert.equal(follows(url), followed, JSON.stringify([node && node.attributes, url]));
            // Asked again without a new click, the answer is no: one click is one navigation.
            assert.equal(follows(url), false, "answered twice: " + url);
        }
    },
};

(async () => {
    const run = scenarios[scenario];
    if (!run) {
        console.error(`unknown scenario: ${scenario}`);
        process.exit(2);
    }
    await run();
})().then(() => process.exit(0), (error) => {
    console.error(error && error.stack ? error.stack : String(error));
    process.exit(1);
});
