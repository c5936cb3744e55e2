// highlight.js with the grammars code blocks may name. Defines globalThis.yorvHighlight:
//   tree(code, grammar) -> the token tree as JSON: an array of strings and
//                          {"scope": class, "children": [...]} objects.
//   runs(code, grammar) -> the same tree as events, without the text: {scopes: [names],
//                          data: ArrayBuffer of int32}, where n > 0 is n UTF-16 code units of
//                          text, -1 - k opens scopes[k] ("" for none) and 0 closes the innermost
//                          scope. Offsets stay exact whatever the text holds (lone surrogates do
//                          not survive JSON as text).
//   grammars()          -> the registered grammar names.
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import cpp from 'highlight.js/lib/languages/cpp';
import csharp from 'highlight.js/lib/languages/csharp';
import css from 'highlight.js/lib/languages/css';
import dart from 'highlight.js/lib/languages/dart';
import go from 'highlight.js/lib/languages/go';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import kotlin from 'highlight.js/lib/languages/kotlin';
import markdown from 'highlight.js/lib/languages/markdown';
import php from 'highlight.js/lib/languages/php';
import python from 'highlight.js/lib/languages/python';
import ruby from 'highlight.js/lib/languages/ruby';
import rust from 'highlight.js/lib/languages/rust';
import sql from 'highlight.js/lib/languages/sql';
import swift from 'highlight.js/lib/languages/swift';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';

const grammars = {
    bash, cpp, csharp, css, dart, go, java, javascript, json, kotlin, markdown, php, python, ruby,
    rust, sql, swift, typescript, xml, yaml
};
for (const name of Object.keys(grammars))
    hljs.registerLanguage(name, grammars[name]);

function children(node) {
    const out = [];
    for (const child of node.children) {
        if (typeof child === 'string')
            out.push(child);
        else
            out.push({scope: child.scope || '', children: children(child)});
    }
    return out;
}

// An emitter that records the parse as events (see runs) in a flat array of numbers instead of
// building a node tree and an HTML string: much less for the engine's collector to mark.
class EventEmitter {
    constructor(options) {
        this.options = options;
        this.data = [];
        this.depth = 0;
        this.scopes = [];
        this.scopeIndex = Object.create(null);
    }
    push(value) {
        this.data.push(value);
    }
    addText(text) {
        if (text !== '')
            this.addLength(text.length);
    }
    addLength(length) {
        const last = this.data.length - 1;
        if (last >= 0 && this.data[last] > 0)
            this.data[last] += length;
        else
            this.data.push(length);
    }
    startScope(scope) {
        const name = scope || '';
        let index = this.scopeIndex[name];
        if (index === undefined) {
            index = this.scopes.length;
            this.scopes.push(name);
            this.scopeIndex[name] = index;
        }
        this.push(-1 - index);
        ++this.depth;
    }
    openNode(scope) {
        this.startScope(scope);
    }
    endScope() {
        if (this.depth > 0) {
            this.push(0);
            --this.depth;
        }
    }
    closeNode() {
        this.endScope();
    }
    closeAllNodes() {
        while (this.depth > 0)
            this.endScope();
    }
    __addSublanguage(emitter, name) {
        emitter.closeAllNodes();
        this.startScope(name ? 'language:' + name : '');
        for (let i = 0; i < emitter.data.length; ++i) {
            const e = emitter.data[i];
            if (e < 0)
                this.startScope(emitter.scopes[-1 - e]);
            else if (e === 0)
                this.endScope();
            else
                this.addLength(e);
        }
        this.endScope();
    }
    finalize() {
        this.closeAllNodes();
        return true;
    }
    toHTML() {
        return '';
    }
}

const TreeEmitter = hljs.highlight('', {language: 'json'})._emitter.constructor;

function highlight(code, grammar) {
    if (!Object.prototype.hasOwnProperty.call(grammars, grammar))
        throw new Error('No grammar ' + grammar);
    return hljs.highlight(String(code), {language: grammar, ignoreIllegals: true});
}

globalThis.yorvHighlight = {
    tree(code, grammar) {
        return JSON.stringify(children(highlight(code, grammar)._emitter.rootNode));
    },
    runs(code, grammar) {
        hljs.configure({__emitter: EventEmitter});
        try {
            const emitter = highlight(code, grammar)._emitter;
            // Handed over as one typed array: its memory lies outside the collected heap, and a
            // large buffer kept alive during the parse made the collector run again and again.
            return {scopes: emitter.scopes, data: Int32Array.from(emitter.data).buffer};
        } finally {
            hljs.configure({__emitter: TreeEmitter});
        }
    },
    grammars() {
        return Object.keys(grammars).sort();
    }
};
