// highlight.js with the grammars code blocks may name. Defines globalThis.yorvHighlight:
//   tree(code, grammar) -> the token tree as JSON: an array of strings and
//                          {"scope": class, "children": [...]} objects.
//   runs(code, grammar) -> the same tree as JSON events, without the text: a number is that
//                          many UTF-16 code units of text, a string opens a scope (empty for
//                          none), null closes the innermost one. Offsets stay exact whatever
//                          the text holds (lone surrogates do not survive JSON as text).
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

function events(node, out) {
    for (const child of node.children) {
        if (typeof child === 'string') {
            out.push(child.length);
        } else {
            out.push(child.scope || '');
            events(child, out);
            out.push(null);
        }
    }
    return out;
}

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
        return JSON.stringify(events(highlight(code, grammar)._emitter.rootNode, []));
    },
    grammars() {
        return Object.keys(grammars).sort();
    }
};
