// The status file kept fresh without slowing the sessions: a thread of its
// own publishes whenever the table was marked changed, at most every
// StatusWriteIntervalMs, so that a join storm costs a few writes a second,
// not one per join. How the status is published is each edition's own.
#pragma once

const unsigned StatusWriteIntervalMs = 250;

// Renders and writes the status; false when it is worth trying again.
typedef bool (*StatusPublish)();

// Starts the thread (it waits for the first mark); false when it could not
// start, and then the status stays as it is.
bool StartStatusWriterThread(StatusPublish publish);
// Cheap; called under MessageGate after each change of the table.
void MarkStatusChanged();
// Stops the thread, if it runs, and waits for it.
void StopStatusWriterThread();
