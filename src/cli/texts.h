/*
 * Holds every user-facing string of the command-line tool as compile-time constants. TText
 * constants carry an English and a Russian form; plain std::string_view constants are English
 * only. Most are fmt format strings whose {} fields the caller fills in order, as the scan and
 * update code does through fmt::runtime, so each constant's number and order of fields is part of
 * its contract with its callers. The usage blocks fit together: a head ending in the Commands
 * heading, indented command blocks, the options tail and the exit-code table. Nothing here holds
 * state, but changing a text changes output that people and scripts read.
 */
#pragma once
#include <fmt/format.h>

#include <atomic>
#include <string_view>

#include "lang/language.h"
#include "lang/text_pair.h"

// The texts of vlfw itself. The loader's own messages come from the catalogue; the texts people
// read here (help, headings, results, notes) come in English and Russian and follow --lang, the
// rest (the fields of `image info`) are English only.
namespace vlfw::text {

using vlfw::TText;

// Ends with the "Commands:" heading and no command line, so the indented command blocks can follow
// it directly.
inline constexpr TText kUsageHead{
    "Usage: vlfw [--lang en|ru] COMMAND [ARGS]\n\nCommands:\n",
    "Использование: vlfw [--lang en|ru] КОМАНДА [АРГУМЕНТЫ]\n\nКоманды:\n"};
// The raw string starts with a newline, which puts a blank line between the last command block and
// the Options heading; both forms must list the same options.
inline constexpr TText kUsageTail{R"(
Options:
  --lang en|ru   language of the loader's messages (default: the window's Language setting,
                 else the system's language)
  -h, --help     show this help; after a command, that command's help only
  --version      show the version and what serves FTDI devices
)",
                                  R"(
Параметры:
  --lang en|ru   язык сообщений (по умолчанию - настройка Language окна, иначе язык
                 системы)
  -h, --help     эта справка; после команды - справка только по ней
  --version      версия программы и то, через что доступны устройства FTDI
)"};

// One table of exit codes, shown by --help and kept in step with the README.
inline constexpr TText kExitCodes{R"(
Exit codes:
  0   success
  1   the image is rejected or cannot be loaded, or its SHA-256 is not the one given
  2   usage error
  3   a file could not be read or written, or the container cannot be built
  4   no device found, a device named with --serial not found, a device told to start
      its bootloader did not come back, or a device listed was never identified
  5   a device refused the image as not compatible (and no update failed)
  6   an update failed: among others, a device's processor id could not be read (it is
      left untouched), or sectors answered "protected" and kept their old bytes
  7   the time limit (--timeout) passed
  8   no driver library and no COM port to reach devices through
  9   interrupted by SIGINT, SIGTERM or SIGHUP
  10  internal error in vlfw
)",
                                  R"(
Коды завершения:
  0   успешно
  1   образ отвергнут или не загружается, либо его SHA-256 не тот, что задан
  2   ошибка в командной строке
  3   файл не удалось прочитать или записать, либо контейнер не собирается
  4   устройства не найдены, устройство из --serial не найдено, устройство, которому
      велено запустить загрузчик, не вернулось, или найденное устройство так и не опознано
  5   устройство отвергло образ как несовместимый (и ни одно обновление не сорвалось)
  6   обновление не удалось: в том числе не прочитан идентификатор процессора (устройство
      не тронуто) или сектора ответили «защищен» и сохранили старое содержимое
  7   истекло время (--timeout)
  8   нет ни библиотеки драйвера, ни COM-порта для связи с устройствами
  9   прервано сигналом SIGINT, SIGTERM или SIGHUP
  10  внутренняя ошибка vlfw
)"};

// A one-line head without the Commands heading, for the help of a single command as kUsageTail
// describes for -h after a command.
inline constexpr TText kCommandUsageHead{"Usage: vlfw [--lang en|ru]\n",
                                         "Использование: vlfw [--lang en|ru]\n"};

// Each command line is indented two spaces and its description is aligned at column 18. The
// Russian form keeps the option syntax unchanged and translates only the descriptions.
inline constexpr TText kImageUsage{R"(  image info FILE [--json]
                 show what an image container holds and whether the loader accepts it
  image info --carried [--json]
                 the same for the image carried by this program
  image pack --data FILE --version TEXT -o OUT [--date TEXT] [--address START SDID]
         [--sha256]
                 build an image container (START and SDID decimal or 0x-hexadecimal); with
                 --sha256 also OUT.sha256 beside it, in the sha256sum format
  image sample-data --size BYTES [--seed N] -o OUT
                 write deterministic pseudo-random data for sample images
)",
                                   R"(  image info FILE [--json]
                 что содержит контейнер образа и принимает ли его загрузчик
  image info --carried [--json]
                 то же для образа, встроенного в программу
  image pack --data FILE --version TEXT -o OUT [--date TEXT] [--address START SDID]
         [--sha256]
                 собрать контейнер образа (START и SDID - десятичные или шестнадцатеричные
                 с 0x); с --sha256 рядом записывается и OUT.sha256 в формате sha256sum
  image sample-data --size BYTES [--seed N] -o OUT
                 записать детерминированные псевдослучайные данные для образцов
)"};

// --enter-bootloader is the one option that ParseArgs accepts only when update is false. It sets
// Options.EnterBootloader in RunScan.
inline constexpr TText kScanUsage{
    R"(  scan [--com PATH] [--no-ftdi] [--enter-bootloader] [--json] [--quiet]
                 one identification pass: lists the devices and changes nothing; with
                 --enter-bootloader it also tells devices running their application to start
                 their bootloader, as the window's scan does; --quiet prints the table only
)",
    R"(  scan [--com PATH] [--no-ftdi] [--enter-bootloader] [--json] [--quiet]
                 один проход опознания: перечисляет устройства и ничего не меняет; с
                 --enter-bootloader велит устройствам, работающим в приложении, запустить
                 загрузчик, как поиск в окне; --quiet выводит только таблицу
)"};

// Describes the flow that TUpdateRun carries out. The 600 s default matches
// TRunArgs::TimeoutSeconds, and the code 6 named for --verify matches kExitCodes, so a change to
// either must be mirrored in both language forms here.
inline constexpr TText kUpdateUsage{
    R"(  update [--image FILE] [--com PATH] [--serial N]... [--start-app] [--start-loader]
         [--no-check] [--no-ftdi] [--timeout SECONDS] [--sha256 HEX] [--report FILE]
         [--verify] [--json] [--verbose] [--quiet]
                 unattended update: finds the devices, sends application-mode devices to their
                 bootloader and waits for them, then updates every device in bootloader mode at
                 once. With --serial only the devices named are sent to their bootloader and
                 written; a named device still missing after the first scan and the
                 re-enumeration grace ends the run. Without --image the carried image is
                 written; --timeout bounds the whole run (default 600 s); --com works on that
                 serial port instead of the driver libraries; --sha256 refuses an image of
                 another SHA-256 before any device is touched; --report appends one JSON line
                 per targeted device to FILE (see the README). SIGINT or SIGTERM stops every
                 update between sectors and prints the summary; a second SIGINT ends at once.
                 --verify identifies each updated device again (back in its application with
                 --start-app, else in its bootloader) and fails it (code 6) unless it reports
                 the image's version: the reply to the finishing request is not awaited, so
                 only --verify proves that the device took the image. The lines for each part
                 written are left out unless --verbose, on a terminal and on a pipe alike;
                 --quiet prints the summary only.
)",
    R"(  update [--image FILE] [--com PATH] [--serial N]... [--start-app] [--start-loader]
         [--no-check] [--no-ftdi] [--timeout SECONDS] [--sha256 HEX] [--report FILE]
         [--verify] [--json] [--verbose] [--quiet]
                 обновление без оператора: находит устройства, переводит работающие в
                 приложении в загрузчик и ждёт их, затем обновляет все устройства в режиме
                 загрузчика одновременно. С --serial в загрузчик переводятся и прошиваются
                 только названные устройства; названное устройство, не найденное после
                 первого поиска и паузы на переподключение, завершает работу. Без --image
                 записывается встроенный образ; --timeout ограничивает всю работу (по
                 умолчанию 600 с); --com работает через этот последовательный порт вместо
                 библиотек драйверов; --sha256 отвергает образ с другим SHA-256, не трогая
                 устройств; --report дописывает в FILE по строке JSON на каждое целевое
                 устройство (см. README). --verify опознаёт каждое обновлённое устройство
                 заново (в приложении с --start-app, иначе в загрузчике) и считает
                 обновление неудачным (код 6), если оно сообщает не версию образа: ответ на
                 запрос завершения не ожидается, и только --verify доказывает, что образ
                 принят. SIGINT
                 или SIGTERM останавливает все обновления между секторами и выводит сводку;
                 второй SIGINT завершает работу сразу. Строки о каждой записанной части
                 выводятся только с --verbose, и на терминале, и в канале; --quiet выводит
                 только сводку.
)"};

// Lists the update options that station shares, plus --skip-current and --bell. Its exit codes 9
// and 0 must agree with the table in kExitCodes.
inline constexpr TText kStationUsage{
    R"(  station [--image FILE] [--com PATH] [--start-app] [--start-loader] [--no-check]
          [--no-ftdi] [--sha256 HEX] [--report FILE] [--verify] [--skip-current] [--bell]
          [--json] [--verbose] [--quiet]
                 production station: runs until SIGINT or SIGTERM and writes every device
                 plugged in, once per plug-in, with the options of update. The image is read
                 and pinned once at the start. Each device gets one result line and one
                 --report line; a device that stays attached is not written again, one
                 unplugged and plugged again is new. --skip-current leaves alone a device
                 that already holds the image's version ("already current"). On a terminal
                 one status line counts the devices; --json gives events instead; --bell
                 rings the terminal's bell on a failure. SIGINT stops the running updates
                 between sectors and prints the totals (exit 9 when an update was
                 interrupted, else 0); a second SIGINT ends at once.
)",
    R"(  station [--image FILE] [--com PATH] [--start-app] [--start-loader] [--no-check]
          [--no-ftdi] [--sha256 HEX] [--report FILE] [--verify] [--skip-current] [--bell]
          [--json] [--verbose] [--quiet]
                 производственный стенд: работает до SIGINT или SIGTERM и прошивает каждое
                 подключённое устройство, один раз за подключение, с параметрами update.
                 Образ читается и закрепляется один раз при запуске. Каждое устройство
                 получает одну строку результата и одну строку --report; оставшееся
                 подключённым устройство повторно не прошивается, отключённое и снова
                 подключённое считается новым. --skip-current не трогает устройство, в
                 котором уже версия образа («уже актуально»). На терминале одна строка
                 состояния считает устройства; --json выводит события; --bell подаёт
                 звуковой сигнал терминала при неудаче. SIGINT останавливает идущие
                 обновления между секторами и выводит итоги (код 9, если обновление было
                 прервано, иначе 0); второй SIGINT завершает работу сразу.
)"};

// Not a TText, since the version line is the same in both languages. Its one field takes the
// version text.
inline constexpr std::string_view kVersion = "vlfw {}\n";
// One field, taking the name of what serves FTDI devices. RunScan prints it only when that name is
// not empty and --no-ftdi was not given.
inline constexpr TText kFtdiBackend{"FTDI devices through: {}\n", "Устройства FTDI через: {}\n"};
// Has no placeholder and no newline, because it reads as the value for kFtdiBackend's field.
inline constexpr TText kNoFtdiBackend{"nothing (no FTDI library)", "ничего (нет библиотеки FTDI)"};
// How the FTDI channel's 1 ms pauses wait, by TPauseMethod.
inline constexpr TText kPauseMethod{"FTDI pauses through: {}\n", "Паузы FTDI через: {}\n"};
// Four descriptions that fill kPauseMethod's field. They are picked by position, so moving or
// inserting an entry changes which method each text describes.
inline constexpr TText kPauseMethods[] = {
    {"sleeps to an absolute deadline", "сон до заданного момента"},
    {"a high-resolution waitable timer", "таймер ожидания высокого разрешения"},
    {"Sleep with a 1 ms timer period", "Sleep при периоде таймера 1 мс"},
    {"a relative delay in 100 ns steps", "относительная задержка с шагом 100 нс"},
};

// Usage errors start with "vlfw: " and end with a newline. The field is the command word as typed.
inline constexpr TText kUnknownCommand{"vlfw: unknown command \"{}\"\n",
                                       "vlfw: неизвестная команда \"{}\"\n"};
// The field holds the one argument, as given, that the option parsing could not place.
inline constexpr TText kUnknownOption{"vlfw: unknown option or extra argument \"{}\"\n",
                                      "vlfw: неизвестный параметр или лишний аргумент \"{}\"\n"};
// The field is the option's name, such as --com.
inline constexpr TText kMissingValue{"vlfw: {} needs a value\n", "vlfw: для {} нужно значение\n"};
// Takes two fields in this order: the value as typed, then the option. ParseArgs passes the
// --sha256 text and then "--sha256" when IsSha256Hex rejects the text.
inline constexpr TText kBadValue{"vlfw: invalid value \"{}\" for {}\n",
                                 "vlfw: недопустимое значение \"{}\" для {}\n"};
// The field names the argument or option that was left out.
inline constexpr TText kMissingArgument{"vlfw: {} is required\n", "vlfw: требуется {}\n"};
// Has no field. It follows a usage message and points the reader to the full help.
inline constexpr TText kSeeHelp{"Run \"vlfw --help\" for usage.\n", "Справка: \"vlfw --help\".\n"};
// Starts with a blank line and asks for a key press before the window closes.
inline constexpr TText kStartFromConsole{
    "\nvlfw works from a console: open \"Command Prompt\" or PowerShell, go to this folder and "
    "type\n"
    "a command, for example \"vlfw update\". Press any key to close this window.\n",
    "\nvlfw работает из консоли: откройте \"Командную строку\" или PowerShell, перейдите в эту "
    "папку\n"
    "и введите команду, например \"vlfw update\". Нажмите любую клавишу, чтобы закрыть окно.\n"};
// The field carries the fault's description. kUnknownFault is the English-only text to use where
// no description exists.
inline constexpr TText kInternalError{"vlfw: internal error: {}\n",
                                      "vlfw: внутренняя ошибка: {}\n"};
// English only, with no field.
inline constexpr std::string_view kUnknownFault = "unknown fault";

// Reading and writing files.
inline constexpr TText kFileMissing{"vlfw: {}: no such file\n", "vlfw: {}: нет такого файла\n"};
// Each file message takes the path as its only field and ends with a newline.
inline constexpr TText kFileIsFolder{"vlfw: {}: is a folder, not a file\n",
                                     "vlfw: {}: это папка, а не файл\n"};
// For a path that exists and is a file but cannot be opened, as against kFileMissing and
// kFileIsFolder.
inline constexpr TText kFileCannotOpen{"vlfw: {}: cannot be opened for reading\n",
                                       "vlfw: {}: не удаётся открыть для чтения\n"};
// For a read that yields fewer bytes than the file holds.
inline constexpr TText kFileShortRead{"vlfw: {}: could not be read completely\n",
                                      "vlfw: {}: прочитан не полностью\n"};
// English only. The byte limit it states is the same one kPackTooLarge states, so the two texts
// must change together.
inline constexpr std::string_view kFileTooLarge =
    "vlfw: {}: too large (an image holds at most 1073741823 bytes)\n";
// Takes two fields: first the size stated by the container's first word, then the file's real byte
// count. For example, 4096 against 1000 reads "a size of 4096 bytes, the file has 1000".
inline constexpr TText kNotAContainer{
    "vlfw: not an image container, or a damaged one: its first word gives a size of {} bytes, the "
    "file has {}\n",
    "vlfw: это не контейнер образа или он повреждён: первое слово задаёт размер {} байт, а в файле "
    "{}\n"};
// One field, the file's byte count, for a file too short to hold even the header.
inline constexpr TText kNotAContainerShort{
    "vlfw: not an image container: {} bytes is shorter than a container's header\n",
    "vlfw: это не контейнер образа: {} байт меньше заголовка контейнера\n"};
// English only, with no field, for a request for the carried image when the program has none.
inline constexpr std::string_view kNoCarriedImage = "vlfw: this program carries no image\n";
// Takes two fields: the path, then the reason. TUpdateRun::Run and Report pass Printable of the
// --report path and then the error text returned by CheckReportFile or AppendReportLine.
inline constexpr TText kCannotWrite{"vlfw: cannot write {}: {}\n",
                                    "vlfw: не удаётся записать {}: {}\n"};
// States the same limit as kFileTooLarge, seen from the packing side.
inline constexpr std::string_view kPackTooLarge =
    "vlfw: the container would exceed 1073741823 bytes\n";
// Has no field. The date text has its own twin, kPackDateTooLong, with the same limit.
inline constexpr std::string_view kPackVersionTooLong =
    "vlfw: the version text is longer than 65535 bytes\n";
inline constexpr std::string_view kPackDateTooLong =
    "vlfw: the date text is longer than 65535 bytes\n";
// Takes two fields: the path written, then its size in bytes.
inline constexpr std::string_view kWrote = "{}: {} bytes\n";

// `image info`.
inline constexpr std::string_view kCarriedSource = "(carried image)";
// Each `image info` label is padded to 16 columns so the values line up. A new label should keep
// that width, and the record lines below keep it including their two-space indent.
inline constexpr std::string_view kInfoFile = "file            {}\n";
inline constexpr std::string_view kInfoFileSize = "file size       {}\n";
inline constexpr std::string_view kInfoSha256 = "SHA-256         {}\n";
inline constexpr std::string_view kInfoTotalSize = "total size      {}\n";
// The flags word is shown as eight upper-case hex digits, followed by the names of the flags that
// are set. Each kFlag text brings its own leading space, so several names can be appended one
// after another.
inline constexpr std::string_view kInfoFlags = "flags           0x{:08X}{}\n";
inline constexpr std::string_view kFlagHasDate = " HasDate";
inline constexpr std::string_view kFlagHasAddressPair = " HasAddressPair";
// Takes three fields: the stored checksum, the computed checksum, and the count of bytes it
// covers. Both checksums are printed as four hex digits.
inline constexpr std::string_view kInfoChecksum =
    "checksum        stored 0x{:04X}, computed 0x{:04X} over the first {} bytes\n";
// For a container with no stored checksum, so only the computed value and the byte count are
// printed.
inline constexpr std::string_view kInfoChecksumNone =
    "checksum        none stored, computed 0x{:04X} over the first {} bytes\n";
// The text is quoted, so an empty text or surrounding spaces stay visible.
inline constexpr std::string_view kInfoVersionText = "version text    \"{}\"\n";
inline constexpr std::string_view kInfoDateText = "date text       \"{}\"\n";
// Takes two fields, the start address and then the SD identifier, each as eight hex digits.
inline constexpr std::string_view kInfoAddressPair =
    "address pair    start 0x{:08X}, SD 0x{:08X}\n";
inline constexpr std::string_view kInfoHeader = "header size     {}\n";
inline constexpr std::string_view kInfoDataSize = "data size       {}\n";
// The field takes one of the kField names below, naming the header field at which the data ran
// out.
inline constexpr std::string_view kInfoCutShort = "cut short at    {}\n";
// Opens the record block. The lines after it are indented two spaces beneath it.
inline constexpr std::string_view kInfoRecord = "record\n";
inline constexpr std::string_view kInfoFamily = "  family        \"{}\"\n";
// Takes two fields: the value, then a second form of it shown in parentheses.
inline constexpr std::string_view kInfoVersion = "  version       {} ({})\n";
inline constexpr std::string_view kInfoSuffix = "  suffix        \"{}\"\n";
// Takes two fields like kInfoVersion: the value, then its second form in parentheses.
inline constexpr std::string_view kInfoBuildDate = "  build date    {} ({})\n";
inline constexpr std::string_view kInfoStartAddress = "  start address 0x{:08X}\n";
inline constexpr std::string_view kInfoSdId = "  SD identifier 0x{:08X}\n";
// The field takes kYes or kNo.
inline constexpr std::string_view kInfoIsVlbt = "  IsVlbt        {}\n";
// Takes two fields: the block's length in bytes, then its address.
inline constexpr std::string_view kInfoBlock = "  data block    {} bytes at address {}\n";
// The field takes kAccepted or kRejected.
inline constexpr std::string_view kInfoVerdict = "verdict         {}\n";
inline constexpr std::string_view kAccepted = "accepted";
inline constexpr std::string_view kRejected = "rejected";
inline constexpr std::string_view kYes = "yes";
inline constexpr std::string_view kNo = "no";

// Field names for "cut short at".
inline constexpr std::string_view kFieldSizeWord = "size and flags";
inline constexpr std::string_view kFieldChecksum = "checksum";
inline constexpr std::string_view kFieldVersionLength = "version text length";
inline constexpr std::string_view kFieldVersionText = "version text";
inline constexpr std::string_view kFieldDateLength = "date text length";
inline constexpr std::string_view kFieldDateText = "date text";
inline constexpr std::string_view kFieldAddressPair = "address pair";

// `scan` and `update`.
inline constexpr std::string_view kScanHeading = "{:<10}{:<8}{:<12}{:<16}{:<16}{}\n";
// Has the same widths as kScanHeading so each row sits under its heading: 10, 8, 12, 16 and 16
// columns, with the last column unpadded. RunScan fills the fields with serial, channel, mode,
// firmware, bootloader and processor id, in that order.
inline constexpr std::string_view kScanRow = "{:<10}{:<8}{:<12}{:<16}{:<16}{}\n";
// Column headings. RunScan passes six of them to kScanHeading, and PrintSummary builds its table
// from kColSerial, kColVersion, kColResult and kColSeconds.
inline constexpr TText kColSerial{"serial", "серийный"};
inline constexpr TText kColChannel{"channel", "канал"};
inline constexpr TText kColMode{"mode", "режим"};
inline constexpr TText kColFirmware{"firmware", "прошивка"};
inline constexpr TText kColBootloader{"bootloader", "загрузчик"};
inline constexpr TText kColProcessorId{"processor id", "id процессора"};
inline constexpr TText kColVersion{"version", "версия"};
inline constexpr TText kColResult{"result", "результат"};
inline constexpr TText kColSeconds{"seconds", "секунды"};
// Values for the mode column. RunScan picks kModeBootloader when the device's JSON mode word is
// "bootloader", and kModeFirmware otherwise.
inline constexpr TText kModeBootloader{"bootloader", "загрузчик"};
inline constexpr TText kModeFirmware{"firmware", "прошивка"};
// Takes the old version, then the new one. PrintSummary uses it only for a device that Judge
// counts as updated, and puts the read-back version in place of the image's when --verify obtained
// one.
inline constexpr std::string_view kVersionChange = "{} -> {}";
inline constexpr TText kResultNotFinished{"not finished", "не завершено"};
inline constexpr TText kResultUpdated{"updated", "обновлено"};
inline constexpr TText kResultBootloaderNotStarted{"bootloader not started",
                                                   "загрузчик не запущен"};
// The field is the error code.
inline constexpr TText kResultError{"error {}", "ошибка {}"};
// The field is the sector at which the stop took effect.
inline constexpr TText kResultInterrupted{
    "interrupted in sector {} - device left in its bootloader, run the update again",
    "прервано в секторе {} - устройство оставлено в загрузчике, повторите обновление"};
// Takes two fields: the sector, then the device's reply.
inline constexpr TText kResultEraseFailed{"erase failed in sector {} (reply {})",
                                          "ошибка стирания сектора {} (ответ {})"};
// Takes two fields, as kResultEraseFailed does: the sector, then the reply.
inline constexpr TText kResultWriteFailed{"write failed in sector {} (reply {})",
                                          "ошибка записи сектора {} (ответ {})"};
// The result when --verify reads back the image's version after the update.
inline constexpr TText kResultVerified{"updated, the device reports the image's version",
                                       "обновлено, устройство сообщает версию образа"};
// Takes two fields: the version the device reports, then the image's version. ReadBack sets the
// mismatch flag by comparing exactly these two texts.
inline constexpr TText kResultVersionMismatch{
    "the device reports {} after the update, not the image's {}",
    "после обновления устройство сообщает {}, а не версию образа {}"};
// For a device being verified that ScanEnded gives up on. That happens once at least two scans
// have ended since its update and kComeBackMs has passed.
inline constexpr TText kResultNotReadBack{
    "written, but the device was not seen again to read its version back",
    "записано, но устройство больше не появилось, и версия не прочитана"};
inline constexpr TText kResultNotCompatible{"not compatible with the image",
                                            "несовместимо с образом"};
// For a device whose every sector was written but whose finish was not confirmed, so it is left in
// its bootloader.
inline constexpr TText kResultFinishNotSent{
    "every sector written, but the finish was not heard - device left in its bootloader",
    "все секторы записаны, но завершение не подтверждено - устройство оставлено в загрузчике"};
inline constexpr TText kResultNotOpened{"the device could not be opened",
                                        "не удалось открыть устройство"};
// The field is the error code.
inline constexpr TText kResultImageNotWritable{
    "the image cannot be written to this device (error {})",
    "образ нельзя записать в это устройство (ошибка {})"};
// The field is the serial that was named with --serial.
inline constexpr TText kResultNotFound{"device {} not found", "устройство {} не найдено"};
// Takes two fields: the last pass's outcome, then the count of passes. CountIdentifyPasses records
// this result once a device has failed kIdentifyPasses passes.
inline constexpr TText kResultNotIdentified{
    "listed, but not identified (error {} of searching, {} passes) - reconnect the device",
    "найдено, но не опознано (ошибка поиска {}, попыток: {}) - переподключите устройство"};
// Takes three fields: the serial, the pass just failed, and the limit. After a device's first
// failed pass its count becomes 1, and the note is printed only while that count is below
// kIdentifyPasses.
inline constexpr TText kIdentifyAgain{
    "vlfw: device {} not identified (pass {} of {}): trying again\n",
    "vlfw: устройство {} не опознано (попытка {} из {}): пробуем снова\n"};
// Takes two fields: the number of passes in a row in which the --com port gave no device, then the
// limit. It is printed only while ComAgain holds.
inline constexpr TText kPortAgain{
    "vlfw: no device answered on the port (pass {} of {}): trying again\n",
    "vlfw: на порту не ответило ни одно устройство (попытка {} из {}): пробуем снова\n"};
// For a device that was told to start its bootloader and whose old record was forgotten. ScanEnded
// gives up on it once at least two scans have ended since and kComeBackMs has passed since the
// request.
inline constexpr TText kResultNotBack{
    "told to start its bootloader and not seen since - reconnect the device",
    "велено запустить загрузчик, но устройство больше не появилось - переподключите его"};
// The field is the serial. Run writes this to stderr for each result that has NotBack set.
inline constexpr TText kDeviceNotBack{
    "vlfw: device {} was told to start its bootloader and did not come back\n",
    "vlfw: устройству {} велено запустить загрузчик, но оно не вернулось\n"};
inline constexpr TText kResultAlreadyCurrent{"already current", "уже актуально"};
// The field is the sector in which the device went away.
inline constexpr TText kResultDisconnected{
    "disconnected in sector {} - the device may be left half-written: plug it in again",
    "отключено в секторе {} - устройство может остаться недописанным: подключите его снова"};
// `station`.
inline constexpr TText kStationStart{
    "vlfw station: image {} (version {}) read once and pinned for the session: a file changed on "
    "disk is not written. Waiting for devices; Ctrl+C ends.\n",
    "vlfw station: образ {} (версия {}) прочитан один раз и закреплён на весь сеанс: изменённый "
    "на диске файл не записывается. Ждём устройства; Ctrl+C завершает работу.\n"};
// Takes seven fields: the attached, updating, updated, failed and skipped counts, an hourly rate
// with no decimals, then a closing text such as kStationNoResultYet or kStationLastResult. It has
// no newline, since it is a single status line.
inline constexpr TText kStationStatus{
    "attached {} | updating {} | updated {} | failed {} | skipped {} | {:.0f} an hour | {}",
    "подключено {} | обновляется {} | обновлено {} | неудачно {} | пропущено {} | {:.0f} в час | "
    "{}"};
inline constexpr TText kStationNoResultYet{"no result yet", "результатов ещё нет"};
// The field is the number of seconds since the last result.
inline constexpr TText kStationLastResult{"last result {} s ago", "последний результат {} с назад"};
// Takes five fields: the result count, then the updated, failed and skipped counts, then the
// hourly rate with no decimals.
inline constexpr TText kStationTotals{
    "vlfw station: {} results: {} updated, {} failed, {} skipped ({:.0f} an hour)\n",
    "vlfw station: результатов {}: обновлено {}, неудачно {}, пропущено {} ({:.0f} в час)\n"};
inline constexpr TText kStationReportLost{
    "vlfw station: the report cannot be written: no new device is taken; the running updates are "
    "finished, then the station ends\n",
    "vlfw station: отчёт не записывается: новые устройства не принимаются; идущие обновления "
    "завершаются, затем стенд останавливается\n"};
// The field is the channel's name, as in kStationChannelBack.
inline constexpr TText kStationChannelFails{
    "vlfw station: the {} channel fails: the other channels go on; it is tried again every "
    "second\n",
    "vlfw station: канал {} не работает: остальные каналы продолжают работу; он проверяется "
    "каждую секунду\n"};
inline constexpr TText kStationChannelBack{"vlfw station: the {} channel works again\n",
                                           "vlfw station: канал {} снова работает\n"};
// The field is the serial of the device that stayed in its bootloader.
inline constexpr TText kStationLeftInBootloader{
    "vlfw station: device {} already holds the image's version but stays in its bootloader: it "
    "did not take the request to start its application\n",
    "vlfw station: устройство {} уже содержит версию образа, но остаётся в загрузчике: запрос на "
    "запуск приложения не прошёл\n"};
inline constexpr TText kResultNotStarted{"interrupted before its update",
                                         "прервано до начала обновления"};
// Interrupt prints this on the first SIGINT or SIGTERM when --json is not given; with --json it
// sends an "interrupted" event instead.
inline constexpr TText kInterrupting{
    "vlfw: interrupted: stopping every update between sectors (interrupt again to end at once)\n",
    "vlfw: прервано: все обновления останавливаются между секторами (повторное прерывание завершит "
    "работу сразу)\n"};
// InterruptAgain writes this whole through WriteUnbuffered on the signal thread before _Exit, so
// it must keep no fields to format.
inline constexpr TText kInterruptedAgain{
    "vlfw: interrupted again: ending at once; devices being written are left half-written in "
    "their bootloader\n",
    "vlfw: повторное прерывание: работа завершается сразу; прошиваемые устройства остаются "
    "недописанными в загрузчике\n"};
// Takes three fields: the image's source, its real digest, then the digest given with --sha256.
// ImageIsPinned formats them in that order and keeps the result as the rejection text.
inline constexpr TText kSha256Differs{
    "vlfw: {}: SHA-256 is {}, not the {} given: the image is refused\n",
    "vlfw: {}: SHA-256 равен {}, а не заданному {}: образ отвергнут\n"};
// The field is the serial. Run prints it for each named device that Missing returns.
inline constexpr TText kDeviceNotFound{"vlfw: device {} not found\n",
                                       "vlfw: устройство {} не найдено\n"};
// Why no device was found: nothing listed, the --com port, the virtual rig. A device that was
// listed or a port that opened but did not answer gets the loader's own "no reply" message.
inline constexpr TText kNothingListed{"No device found.", "Устройства не найдены."};
// Takes two fields: the virtual rig's name, then the reason it cannot be used.
inline constexpr TText kRigInvalid{"Virtual rig \"{}\" cannot be used: {}",
                                   "Виртуальный стенд \"{}\" не годится: {}"};
// Takes two fields: the device, then its percentage.
inline constexpr TText kProgressLine{"Device {}: {} %\n", "Прибор {}: {} %\n"};
// Takes four fields: a label, the filled part and the empty part of the bar, then the percentage
// padded to three columns, so 5 and 100 take the same width.
inline constexpr std::string_view kProgressBar = "{} [{}{}] {:3}%";
// The field is how many more devices are not shown.
inline constexpr TText kProgressMore{"... {} more", "... и ещё {}"};
// Has no field. It is the status of a device told to start its bootloader until that device is
// seen again.
inline constexpr TText kStatusLoaderStarted{
    "told to start its bootloader: waiting for it to come back",
    "велено запустить загрузчик: ждём, когда устройство появится снова"};

}  // namespace vlfw::text
