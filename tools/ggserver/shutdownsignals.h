#pragma once

// SIGINT and SIGTERM end the event loop normally, so the server stops with exit status 0,
// logs that it stopped, and frees what it holds (a leak checker then sees a clean exit).
void QuitOnTerminationSignals();
