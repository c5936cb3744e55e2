/*
 * Builds a fixed table of sample texts for colouring tests, as pairs of a lower-case language tag
 * and a short source text in that language. It takes no input and keeps no state, so two calls
 * return equal lists and a caller may change its own list freely. The entries stand in
 * alphabetical order of tag and no tag occurs twice, so the first string can serve as a row name
 * or a lookup key. Being inline, the function can be included by several source files of one
 * program without a duplicate definition at link time.
 */
#pragma once

#include <QList>
#include <QPair>
#include <QString>

// One sample per grammar of the code colouring table, each using the constructs that grammar
// marks (comments, strings with "/" in them, regexes, numbers, titles, nested languages).
inline QList<QPair<QString, QString>> codeSamples() {
    // The raw strings use the delimiter ~ because a plain raw string would end at the first
    // closing parenthesis followed by a quote, which the Swift sample contains. A sample may
    // therefore hold anything except that pair with a ~ between. Backslashes stay as typed: the \n
    // in the Go sample is two characters, not a line break. Text begins right after the opening
    // parenthesis, so the shebang and the XML declaration are at offset 0, and it ends with a
    // newline. The Python and XML samples hold ñ, one UTF-16 unit but two UTF-8 bytes, so byte and
    // character offsets differ after it.
    return {
        {QStringLiteral("bash"), QStringLiteral(R"~(#!/bin/bash
# back up the notes folder
for f in ~/notes/*.md; do
  echo "copying ${f##*/} to /tmp/backup" && cp "$f" /tmp/backup/ || exit 1
done
export COUNT=$(ls | wc -l)
)~")},
        {QStringLiteral("cpp"), QStringLiteral(R"~(#include <vector>
// Sums the even numbers.
template <typename T>
int sumEven(const std::vector<T>& v) {
    int total = 0; /* running total */
    for (auto x : v) if (x % 2 == 0) total += x;
    return total > 0x10 ? total : -1;
}
)~")},
        {QStringLiteral("csharp"), QStringLiteral(R"~(using System;
namespace Notes {
    public class Note : IComparable<Note> {
        [Obsolete("use Title")] public string Name { get; set; } = @"a\b/c";
        public int CompareTo(Note other) => string.Compare(Name, other?.Name); // order
        async Task<int> CountAsync() { var n = $"{Name}/x"; return await Task.FromResult(42); }
    }
}
)~")},
        {QStringLiteral("css"), QStringLiteral(R"~(@media (max-width: 600px) {
  body > .note:hover, #main::before {
    color: #7b22d6; margin: 0 auto !important; /* centred */
    background: url("img/a.png") no-repeat;
  }
}
)~")},
        {QStringLiteral("dart"), QStringLiteral(R"~(import 'package:flutter/material.dart';
/// A counter.
class Counter extends StatelessWidget {
  final int count = 3;
  @override
  Widget build(BuildContext context) => Text('Count: $count / ${count * 2}');
}
)~")},
        {QStringLiteral("go"), QStringLiteral(R"~(package main
import "fmt"
// Greet says hello.
func Greet(names ...string) (n int, err error) {
	for _, name := range names {
		fmt.Printf("hello %s/%d\n", name, 0x1F)
	}
	return len(names), nil
}
)~")},
        {QStringLiteral("java"), QStringLiteral(R"~(package org.notes;
/** A note. */
public final class Note implements Comparable<Note> {
    private static final String SEP = "a/b";
    @Override public int compareTo(Note o) { return Long.compare(1L, 2e3 > 1 ? 3 : 4); }
    // done
}
)~")},
        {QStringLiteral("javascript"), QStringLiteral(R"~(// split a path
const parts = (p) => p.split(/\/+/g).filter(Boolean);
class Store extends Map { async load(url) { const r = await fetch(`${url}/a?b=${1 + 2}`); return r.json(); } }
let re = /^[a-z]+\/(\d{2,})$/i, n = 0b1010, s = 'it\'s';
export default { parts, Store };
)~")},
        {QStringLiteral("json"), QStringLiteral(R"~({
  "name": "notes/one",
  "count": -12.5e3,
  "tags": ["a", "b"],
  "draft": false,
  "parent": null
}
)~")},
        {QStringLiteral("kotlin"), QStringLiteral(R"~(package notes
// A note
data class Note(val title: String, val words: Int = 0) {
    fun summary(): String = "$title/${words * 2}"
}
fun main() { val re = Regex("a/b"); println(listOf(1, 2).map { it + 1 }) }
)~")},
        {QStringLiteral("markdown"), QStringLiteral(R"~(# Title with *emphasis*

Some **bold** text, `code`, and a [link](https://example.com/a/b).

- item one
- item two

> quoted
```js
let x = 1;
```
)~")},
        {QStringLiteral("php"), QStringLiteral(R"~(<?php
// list the notes
namespace App;
function notes(array $dir = []): array {
    $re = '/^a\/b$/';
    return array_map(fn($f) => "note: {$f}/x", $dir); # done
}
?>
<p><?= htmlspecialchars($title) ?></p>
)~")},
        {QStringLiteral("python"), QStringLiteral(R"~(import re
# find words
@dataclass
class Finder(Base):
    """Looks for words."""
    def find(self, text: str, n=0x1F) -> list[str]:
        return re.findall(r"\w+/\d", text) if n else [f"{text!r}/x"]
nombre_ñ = lambda x: x ** 2
)~")},
        {QStringLiteral("ruby"), QStringLiteral(R"~(# a note
class Note < Base
  attr_reader :title
  def initialize(title = "a/b")
    @title = title
    @words = title.scan(/\w+\/x/).size
  end
end
puts "#{Note.new.title}" unless $DEBUG
)~")},
        {QStringLiteral("rust"), QStringLiteral(R"~(use std::collections::HashMap;
/// Counts words.
#[derive(Debug)]
pub fn count<'a>(text: &'a str) -> HashMap<&'a str, usize> {
    let mut m = HashMap::new(); // counts
    for w in text.split('/') { *m.entry(w).or_insert(0usize) += 1; }
    println!("{} words", m.len()); m
}
)~")},
        {QStringLiteral("sql"), QStringLiteral(R"~(-- notes per folder
SELECT folder, COUNT(*) AS n, MAX(updated_at)
FROM notes WHERE path LIKE 'a/%' AND size > 1024
GROUP BY folder HAVING n >= 2 ORDER BY n DESC;
INSERT INTO tags (name) VALUES ('draft');
)~")},
        {QStringLiteral("swift"), QStringLiteral(R"~(import Foundation
// A note
struct Note: Codable {
    let title: String
    var words = 0
    func summary() -> String { return "\(title)/\(words * 2)" }
}
let re = try! NSRegularExpression(pattern: "a/b")
)~")},
        {QStringLiteral("typescript"), QStringLiteral(R"~(// a typed store
interface Note { title: string; words?: number }
export class Store<T extends Note> {
  private items: T[] = [];
  add(item: T): void { this.items.push(item); }
  get paths(): string[] { return this.items.map(i => `${i.title}/x`.replace(/\//g, '-')); }
}
)~")},
        {QStringLiteral("xml"), QStringLiteral(R"~(<?xml version="1.0" encoding="UTF-8"?>
<!-- notes -->
<notes xmlns:n="urn:notes" count="2">
  <n:note id="a/b">First &amp; second</n:note>
  <script>let x = 1 < 2;</script>
  <style>p { color: red; }</style>
  <![CDATA[raw <text>]]>
  <título>ñ</título>
</notes>
)~")},
        {QStringLiteral("yaml"), QStringLiteral(R"~(# settings
title: "Notes / one"
count: 12
ratio: 0.5
draft: true
tags:
  - a
  - b
anchors: &base
  path: /tmp/notes
child:
  <<: *base
)~")},
    };
}
