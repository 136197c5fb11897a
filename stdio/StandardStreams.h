#pragma once

// A program started with standard input, output or error closed (`>&-`, a
// service manager, a parent that closed them) hands that number to the next
// descriptor it opens: the socket or the device node would then receive the
// program's own log and progress text. Call first thing in main(), before
// anything is opened.
//
// Every one of descriptors 0, 1 and 2 that is not open is opened on the null
// device, in the direction the stream is not used (standard input for
// writing, standard output and error for reading): the number is taken, and
// every read or write the program makes on such a stream still fails with
// EBADF as on a closed descriptor, so that output that could not be written
// is reported as before. False, with nothing else changed, when the null
// device cannot be opened; the caller must then not go on.
bool openMissingStandardStreams();
