#pragma once

// The web engine draws diagrams and video players with the OpenGL context every window shares.
// Made when the application starts, that context loads the graphics driver (with software
// rendering, a compiler of some hundred megabytes) into a program that may never show a web
// page. These two calls put it off until the first page is made.

// Before the application object exists: reserves the shared context without creating it, so
// that neither the application nor the web engine creates it at start.
void deferWebEngineGraphics();

// Before the first web profile or view: creates the reserved context (once; later calls do
// nothing). Without the reservation it does nothing either, the context then being whatever
// the application made at start.
void prepareWebEngineGraphics();
