// Runs one DOSBox-X session headless for the DOS tests: node run.js SESSION_DIR
//
// SESSION_DIR/dosbox.conf is the machine and its [autoexec]; every file below SESSION_DIR/in/
// is put into the emulator's file system under its relative path (directories to mount, FAT
// images to imgmount). The autoexec ends by printing the line "SFX-SESSION-END"; then every
// file of the emulator's file system is written back below SESSION_DIR/out/ (the images with
// what DOS wrote into them) and the console's text to SESSION_DIR/console.txt. Exit status 0,
// or 3 when the line did not come within SFX_DOSBOXX_TIMEOUT seconds (60 by default).
"use strict";
const fs = require("fs");
const path = require("path");

const dir = process.argv[2];
const modules = process.env.SFX_DOSBOXX_MODULES || path.join(__dirname, "node_modules");
require(path.join(modules, "emulators"));
const emulators = global.emulators;
emulators.pathPrefix = path.join(modules, "emulators", "dist") + "/";

function inputs(root, relative, out) {
    for (const name of fs.readdirSync(path.join(root, relative))) {
        const rel = relative ? relative + "/" + name : name;
        if (fs.statSync(path.join(root, rel)).isDirectory()) inputs(root, rel, out);
        else out.push({ path: rel, contents: new Uint8Array(fs.readFileSync(path.join(root, rel))) });
    }
    return out;
}

async function write_back(ci, node, relative) {
    for (const child of node.nodes || []) {
        const rel = relative ? relative + "/" + child.name : child.name;
        if (rel === ".jsdos") continue;
        const target = path.join(dir, "out", rel);
        if (child.nodes) {
            fs.mkdirSync(target, { recursive: true });
            await write_back(ci, child, rel);
        } else {
            fs.writeFileSync(target, await ci.fsReadFile(rel));
        }
    }
}

(async () => {
    const conf = fs.readFileSync(path.join(dir, "dosbox.conf"), "utf8");
    const files = fs.existsSync(path.join(dir, "in")) ? inputs(path.join(dir, "in"), "", []) : [];
    const ci = await emulators.dosboxXNode([{ dosboxConf: conf, jsdosConf: { version: "8" } }, ...files]);
    let console_text = "";
    let ended = false;
    const timeout = Number(process.env.SFX_DOSBOXX_TIMEOUT || 60) * 1000;
    const timer = setTimeout(() => finish(3), timeout);
    async function finish(status) {
        if (ended) return;
        ended = true;
        clearTimeout(timer);
        fs.writeFileSync(path.join(dir, "console.txt"), console_text);
        if (status === 0) {
            fs.mkdirSync(path.join(dir, "out"), { recursive: true });
            await write_back(ci, await ci.fsTree(), "");
        }
        process.exit(status);
    }
    ci.events().onStdout((text) => {
        console_text += text + "\n";
        if (text.trim() === "SFX-SESSION-END") finish(0);
    });
})().catch((e) => {
    console.error(e);
    process.exit(1);
});
