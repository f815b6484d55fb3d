#pragma once

// The loop-back host: a child process of the test program (TestChildProcess
// "LoopbackHost") speaking the host side of the client devices' channels.
// It takes one command per line from the test and answers with one line:
//
//   serve-bridge ANSWER   serves "SonavireBridge2HostKey": every request is
//                         reported as "request LENGTH VALUE" (VALUE: the
//                         text, "#n" for a number, "[a|b]" for a list) and
//                         answered with the 32-bit ANSWER for the start-up
//                         request, 0 otherwise; answers "ready".
//   bridge FIELD=VALUE... sends a bridge record to the client's port and
//                         answers "answer none" or "answer BYTES ENTRIES"
//                         with one "remaining/track/channel/first/count/sample"
//                         per entry ("answer malformed" when the entries do
//                         not add up to the bytes). Fields: kind, stereo,
//                         record, rate, position, mask, frames, channels,
//                         playing, cycle, cstart, cend, tempo, num, den,
//                         first (the first word), length (the record's
//                         bytes; by default 92, plus the samples of kind 4).
//   quit                  ends the child.
//
// Requests arrive on the port's thread and reach the test as lines of their
// own, ahead of the command's answer when they came first.
