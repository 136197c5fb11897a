// Every help text the program prints, word for word: what a user reads
// before anything else, and what scripts and the manual page are made from.
// A change here is a change users see, so it is made on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/Commands.h"

namespace {

struct HelpCase {
  std::vector<std::string> args;
  const char* text;
};

const HelpCase kHelpTexts[] = {
    {{"help"},
     R"help(Writes a firmware image into the flash of the configured USB HID device.
Usage: updater-cli COMMAND [OPTIONS]

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  -V,--version              show the version of updater-cli

Commands:
  flash                     verify IMAGE, connect to the device and write it
  verify                    load IMAGE and verify it against the configuration
  connect                   switch the device into upgrade mode; show its version
  info                      show the configuration
  list                      list the matching devices present
  make-image                write an image that passes verification
  simulate                  run a simulated device on a loopback port
  udev-rule                 print a udev rule giving the logged-in user access
  help                      show the help of COMMAND, or this help

The updater's log goes to standard output, its messages to standard error.

Exit codes:
  0  success
  1  internal error (the update worker could not be started)
  2  bad usage: unknown command or option, missing or malformed argument
  3  configuration error: --config unreadable or refused
  4  image refused: missing, unreadable, not a file, or failed verification
  5  device not found
  6  handshake failed: the device did not enter upgrade mode
  7  update failed: a command of the update ran out of attempts
  8  an output file or a listening port could not be used
  9  several devices match and none was chosen (--path, --serial)
 10  --wait: no matching device appeared in the time allowed
)help"},
    {{"--help"},
     R"help(Writes a firmware image into the flash of the configured USB HID device.
Usage: updater-cli COMMAND [OPTIONS]

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  -V,--version              show the version of updater-cli

Commands:
  flash                     verify IMAGE, connect to the device and write it
  verify                    load IMAGE and verify it against the configuration
  connect                   switch the device into upgrade mode; show its version
  info                      show the configuration
  list                      list the matching devices present
  make-image                write an image that passes verification
  simulate                  run a simulated device on a loopback port
  udev-rule                 print a udev rule giving the logged-in user access
  help                      show the help of COMMAND, or this help

The updater's log goes to standard output, its messages to standard error.

Exit codes:
  0  success
  1  internal error (the update worker could not be started)
  2  bad usage: unknown command or option, missing or malformed argument
  3  configuration error: --config unreadable or refused
  4  image refused: missing, unreadable, not a file, or failed verification
  5  device not found
  6  handshake failed: the device did not enter upgrade mode
  7  update failed: a command of the update ran out of attempts
  8  an output file or a listening port could not be used
  9  several devices match and none was chosen (--path, --serial)
 10  --wait: no matching device appeared in the time allowed
)help"},
    {{"--help-all"},
     R"help(Writes a firmware image into the flash of the configured USB HID device.
Usage: updater-cli COMMAND [OPTIONS]

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  -V,--version              show the version of updater-cli

Commands:
flash
  verify IMAGE, connect to the device and write it
  Positionals:
    IMAGE REQUIRED            the firmware image file (*.bin)
  Options:
    --config FILE             use this UpdaterInfo document instead of the built-in one
    --device KIND             hid (default): the device on USB; sim: a simulated device in this
                              process; tcp:PORT: a simulated device run by `updater-cli simulate`;
                              tcp:PORT,PORT,...: several of them (at most 16), one per port
    --path PATH ...           the device at PATH, as `list` shows it (needed when several are
                              present); given again, every device named is written at once
    --serial SERIAL ...       the device with this serial number, as `list` shows it; given
                              again, every device named is written at once
    --all                     write every matching device present, all at once, and end with a
                              summary of each
    --count N                 with --all and --wait: wait until N devices are present
    --wait [=SECONDS]         wait for the device to appear, at most SECONDS (default 60)
    --json                    JSON Lines on standard output: one object per event (see the README)
    -q,--quiet                only failures and the result: no start-up instructions, no progress
    -v,--verbose              at the end, each report's round trip: count, median and p99
    --debug                   also log the image's version bytes when it is verified
    --no-pause                skip the 3-second wait before the success message
  
  Fault options of the simulated device:
    --sim-count N             present N simulated devices (paths sim:1 ..., serials SIM0001 ...)
    --appear-after-ms T       the simulated devices are there only T milliseconds after the start
    --refuse CMD[:N]          answer with the command's refuse status
    --silent CMD[:N]          do not answer
    --other-status CMD[:N]    answer with another command's accept status
    --nonzero-offset3 CMD[:N] carry the command out, but put 07 at offset 3
    --late CMD[:N]            carry the command out, but answer after the host's
                              time-out (see --late-ms)
    --vanish-after K          go away after answering K reports
    --report-time-ms T        take T milliseconds to answer each report
    --late-ms T               a late answer takes T milliseconds (default: half the
                              time-out, at most 500 ms, after it)
    --sim-fault-device K      the fault options after it apply to simulated device K
                              only (1 for sim:1, or the first port of simulate);
                              those before any to all

verify
  load IMAGE and verify it against the configuration
  Positionals:
    IMAGE REQUIRED            the firmware image file (*.bin)
  Options:
    --config FILE             use this UpdaterInfo document instead of the built-in one
    --json                    JSON Lines on standard output: one object per event (see the README)
    -q,--quiet                only failures and the result: no start-up instructions, no progress
    --debug                   also log the image's version bytes when it is verified

connect
  switch the device into upgrade mode; show its version
  Options:
    --config FILE             use this UpdaterInfo document instead of the built-in one
    --device KIND             hid (default): the device on USB; sim: a simulated device in this
                              process; tcp:PORT: a simulated device run by `updater-cli simulate`;
                              tcp:PORT,PORT,...: several of them (at most 16), one per port
    --path PATH ...           the device at PATH, as `list` shows it (needed when several are present)
    --serial SERIAL ...       the device with this serial number, as `list` shows it
    --wait [=SECONDS]         wait for the device to appear, at most SECONDS (default 60)
    --json                    JSON Lines on standard output: one object per event (see the README)
    -q,--quiet                only failures and the result: no start-up instructions, no progress
    -v,--verbose              at the end, each report's round trip: count, median and p99
  
  Fault options of the simulated device:
    --sim-count N             present N simulated devices (paths sim:1 ..., serials SIM0001 ...)
    --appear-after-ms T       the simulated devices are there only T milliseconds after the start
    --refuse CMD[:N]          answer with the command's refuse status
    --silent CMD[:N]          do not answer
    --other-status CMD[:N]    answer with another command's accept status
    --nonzero-offset3 CMD[:N] carry the command out, but put 07 at offset 3
    --late CMD[:N]            carry the command out, but answer after the host's
                              time-out (see --late-ms)
    --vanish-after K          go away after answering K reports
    --report-time-ms T        take T milliseconds to answer each report
    --late-ms T               a late answer takes T milliseconds (default: half the
                              time-out, at most 500 ms, after it)
    --sim-fault-device K      the fault options after it apply to simulated device K
                              only (1 for sim:1, or the first port of simulate);
                              those before any to all

info
  show the configuration
  Options:
    --config FILE             use this UpdaterInfo document instead of the built-in one
    --json                    JSON Lines on standard output: one object per event (see the README)
    -q,--quiet                only failures and the result: no start-up instructions, no progress

list
  list the matching devices present
  Options:
    --config FILE             use this UpdaterInfo document instead of the built-in one
    --device KIND             hid (default): the device on USB; sim: a simulated device in this
                              process; tcp:PORT: a simulated device run by `updater-cli simulate`;
                              tcp:PORT,PORT,...: several of them (at most 16), one per port
    --path PATH ...           the device at PATH, as `list` shows it (needed when several are present)
    --serial SERIAL ...       the device with this serial number, as `list` shows it
    --json                    JSON Lines on standard output: one object per event (see the README)
    -q,--quiet                only failures and the result: no start-up instructions, no progress
  
  Fault options of the simulated device:
    --sim-count N             present N simulated devices (paths sim:1 ..., serials SIM0001 ...)
    --appear-after-ms T       the simulated devices are there only T milliseconds after the start
    --refuse CMD[:N]          answer with the command's refuse status
    --silent CMD[:N]          do not answer
    --other-status CMD[:N]    answer with another command's accept status
    --nonzero-offset3 CMD[:N] carry the command out, but put 07 at offset 3
    --late CMD[:N]            carry the command out, but answer after the host's
                              time-out (see --late-ms)
    --vanish-after K          go away after answering K reports
    --report-time-ms T        take T milliseconds to answer each report
    --late-ms T               a late answer takes T milliseconds (default: half the
                              time-out, at most 500 ms, after it)
    --sim-fault-device K      the fault options after it apply to simulated device K
                              only (1 for sim:1, or the first port of simulate);
                              those before any to all

make-image
  write an image that passes verification
  Positionals:
    OUT REQUIRED              the file to write, - for standard output
  Options:
    --config FILE             use this UpdaterInfo document instead of the built-in one
    --image-version BYTES     the version bytes in hexadecimal joined by '.', one per version
                              byte of the configuration (e.g. 02.1F); 01 each by default

simulate
  run a simulated device on a loopback port
  Options:
    --config FILE             use this UpdaterInfo document instead of the built-in one
    --listen PORT             the port to listen on
    --count N                 run N devices (1 to 16), on PORT ... PORT+N-1; with --listen 0 each
                              on a free port
  
  Fault options of the simulated device:
    --refuse CMD[:N]          answer with the command's refuse status
    --silent CMD[:N]          do not answer
    --other-status CMD[:N]    answer with another command's accept status
    --nonzero-offset3 CMD[:N] carry the command out, but put 07 at offset 3
    --late CMD[:N]            carry the command out, but answer after the host's
                              time-out (see --late-ms)
    --vanish-after K          go away after answering K reports
    --report-time-ms T        take T milliseconds to answer each report
    --late-ms T               a late answer takes T milliseconds (default: half the
                              time-out, at most 500 ms, after it)
    --sim-fault-device K      the fault options after it apply to simulated device K
                              only (1 for sim:1, or the first port of simulate);
                              those before any to all

udev-rule
  print a udev rule giving the logged-in user access
  Options:
    --config FILE             use this UpdaterInfo document instead of the built-in one

help
  show the help of COMMAND, or this help
  Positionals:
    COMMAND TEXT              the command to describe


The updater's log goes to standard output, its messages to standard error.

Exit codes:
  0  success
  1  internal error (the update worker could not be started)
  2  bad usage: unknown command or option, missing or malformed argument
  3  configuration error: --config unreadable or refused
  4  image refused: missing, unreadable, not a file, or failed verification
  5  device not found
  6  handshake failed: the device did not enter upgrade mode
  7  update failed: a command of the update ran out of attempts
  8  an output file or a listening port could not be used
  9  several devices match and none was chosen (--path, --serial)
 10  --wait: no matching device appeared in the time allowed
)help"},
    {{"help", "flash"},
     R"help(verify IMAGE, connect to the device and write it
Usage: updater-cli flash IMAGE [OPTIONS]

Positionals:
  IMAGE REQUIRED            the firmware image file (*.bin)

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  --config FILE             use this UpdaterInfo document instead of the built-in one
  --device KIND             hid (default): the device on USB; sim: a simulated device in this
                            process; tcp:PORT: a simulated device run by `updater-cli simulate`;
                            tcp:PORT,PORT,...: several of them (at most 16), one per port
  --path PATH ...           the device at PATH, as `list` shows it (needed when several are
                            present); given again, every device named is written at once
  --serial SERIAL ...       the device with this serial number, as `list` shows it; given
                            again, every device named is written at once
  --all                     write every matching device present, all at once, and end with a
                            summary of each
  --count N                 with --all and --wait: wait until N devices are present
  --wait [=SECONDS]         wait for the device to appear, at most SECONDS (default 60)
  --json                    JSON Lines on standard output: one object per event (see the README)
  -q,--quiet                only failures and the result: no start-up instructions, no progress
  -v,--verbose              at the end, each report's round trip: count, median and p99
  --debug                   also log the image's version bytes when it is verified
  --no-pause                skip the 3-second wait before the success message


Browse, Connect and Update in one go: loads and verifies IMAGE, switches the device
into upgrade mode, erases it, writes IMAGE, reads back the new version and ends the
upgrade. Stops at the first step that fails. On a terminal a progress line shows
the phase, percent, KiB/s, ETA and elapsed time; into a pipe a line at each tenth.
Ctrl-C is held back while the device is being written.

Fault options (CMD is start, erase, data, version or end; :N limits a fault to the next N
reports of CMD, else it applies to all) need --device sim; --help-all lists them.
)help"},
    {{"help", "verify"},
     R"help(load IMAGE and verify it against the configuration
Usage: updater-cli verify IMAGE [OPTIONS]

Positionals:
  IMAGE REQUIRED            the firmware image file (*.bin)

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  --config FILE             use this UpdaterInfo document instead of the built-in one
  --json                    JSON Lines on standard output: one object per event (see the README)
  -q,--quiet                only failures and the result: no start-up instructions, no progress
  --debug                   also log the image's version bytes when it is verified

Loads IMAGE and verifies its size, ids and checksums; writes nothing.
)help"},
    {{"help", "connect"},
     R"help(switch the device into upgrade mode; show its version
Usage: updater-cli connect [OPTIONS]

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  --config FILE             use this UpdaterInfo document instead of the built-in one
  --device KIND             hid (default): the device on USB; sim: a simulated device in this
                            process; tcp:PORT: a simulated device run by `updater-cli simulate`;
                            tcp:PORT,PORT,...: several of them (at most 16), one per port
  --path PATH ...           the device at PATH, as `list` shows it (needed when several are present)
  --serial SERIAL ...       the device with this serial number, as `list` shows it
  --wait [=SECONDS]         wait for the device to appear, at most SECONDS (default 60)
  --json                    JSON Lines on standard output: one object per event (see the README)
  -q,--quiet                only failures and the result: no start-up instructions, no progress
  -v,--verbose              at the end, each report's round trip: count, median and p99


Finds the device, switches it into upgrade mode and shows its current firmware version.

Fault options (CMD is start, erase, data, version or end; :N limits a fault to the next N
reports of CMD, else it applies to all) need --device sim; --help-all lists them.
)help"},
    {{"help", "info"},
     R"help(show the configuration
Usage: updater-cli info [OPTIONS]

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  --config FILE             use this UpdaterInfo document instead of the built-in one
  --json                    JSON Lines on standard output: one object per event (see the README)
  -q,--quiet                only failures and the result: no start-up instructions, no progress

Shows the configuration: the loader's messages, the device, its ids, the image size,
every section with its fields, the time-out and the attempts.
)help"},
    {{"help", "list"},
     R"help(list the matching devices present
Usage: updater-cli list [OPTIONS]

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  --config FILE             use this UpdaterInfo document instead of the built-in one
  --device KIND             hid (default): the device on USB; sim: a simulated device in this
                            process; tcp:PORT: a simulated device run by `updater-cli simulate`;
                            tcp:PORT,PORT,...: several of them (at most 16), one per port
  --path PATH ...           the device at PATH, as `list` shows it (needed when several are present)
  --serial SERIAL ...       the device with this serial number, as `list` shows it
  --json                    JSON Lines on standard output: one object per event (see the README)
  -q,--quiet                only failures and the result: no start-up instructions, no progress


Lists the devices present whose vendor id and product id match.

Fault options (CMD is start, erase, data, version or end; :N limits a fault to the next N
reports of CMD, else it applies to all) need --device sim; --help-all lists them.
)help"},
    {{"help", "make-image"},
     R"help(write an image that passes verification
Usage: updater-cli make-image OUT [OPTIONS]

Positionals:
  OUT REQUIRED              the file to write, - for standard output

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  --config FILE             use this UpdaterInfo document instead of the built-in one
  --image-version BYTES     the version bytes in hexadecimal joined by '.', one per version
                            byte of the configuration (e.g. 02.1F); 01 each by default

Writes to OUT (- for standard output) an image that passes verification: every
16-byte block starts with its offset (4 bytes) followed by A5 5A ..., and every
section carries the ids, the version bytes and its checksum.
)help"},
    {{"help", "simulate"},
     R"help(run a simulated device on a loopback port
Usage: updater-cli simulate [OPTIONS]

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  --config FILE             use this UpdaterInfo document instead of the built-in one
  --listen PORT             the port to listen on
  --count N                 run N devices (1 to 16), on PORT ... PORT+N-1; with --listen 0 each
                            on a free port


Fault options of the simulated device:
  --refuse CMD[:N]          answer with the command's refuse status
  --silent CMD[:N]          do not answer
  --other-status CMD[:N]    answer with another command's accept status
  --nonzero-offset3 CMD[:N] carry the command out, but put 07 at offset 3
  --late CMD[:N]            carry the command out, but answer after the host's
                            time-out (see --late-ms)
  --vanish-after K          go away after answering K reports
  --report-time-ms T        take T milliseconds to answer each report
  --late-ms T               a late answer takes T milliseconds (default: half the
                            time-out, at most 500 ms, after it)
  --sim-fault-device K      the fault options after it apply to simulated device K
                            only (1 for sim:1, or the first port of simulate);
                            those before any to all

Runs a simulated device on 127.0.0.1:PORT (0: any free port) until it is stopped with
Ctrl-C or kill; one line says where it listens. Connect to it with --device tcp:PORT.
It serves one host at a time. With --count N, N devices on PORT ... PORT+N-1 (with
0 each on a free port), one line each; --device tcp:PORT,PORT,... reaches them all.
)help"},
    {{"help", "udev-rule"},
     R"help(print a udev rule giving the logged-in user access
Usage: updater-cli udev-rule [OPTIONS]

Options:
  -h,--help                 show help; `updater-cli help COMMAND` for one command
  --help-all                show help with every option, the fault options too
  --config FILE             use this UpdaterInfo document instead of the built-in one

Prints a udev rule that gives the user logged in at the seat access to the configured
device (uaccess tag). Install it with
  updater-cli udev-rule | sudo tee /etc/udev/rules.d/70-updater.rules
  sudo udevadm control --reload && sudo udevadm trigger
)help"},
};

TEST(HelpText, EveryHelpTextAsUsersReadIt) {
  for (const HelpCase& c : kHelpTexts) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseResult result = parseCommandLine(c.args);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.output, c.text);
  }
}

}  // namespace
