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
//   serve-pipe SILENT     serves the VST plug-in's channel 'cbms': every
//                         record the device sends is reported as a line
//                         ("startup LENGTH tracks=T t=.. a=.. b=..",
//                         "notice own=V", or "audio LENGTH blocks=N echo=X,Y
//                         clock=C counts=16 values" with one
//                         "channel/first/frames/sample" per block) and
//                         answered, except the first SILENT notices and
//                         audio answers, which get " unanswered"; answers
//                         "ready".
//   pipe FIELD=VALUE...   sends a record of the plug-in on 'cbmc' and
//                         answers "pipe answered" once the device took it.
//                         Fields: kind, length, version, i@OFFSET (32-bit),
//                         d@OFFSET (double), b@OFFSET (byte), and for kind
//                         3 blocks and frames: that many channel blocks,
//                         block b holding (b + 1) tenths.
//   quit                  ends the child.
//
// Requests and the device's records arrive on threads of their own and
// reach the test as lines of their own, ahead of a command's answer when
// they came first.
