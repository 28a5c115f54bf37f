@echo off
rem dump_payloads.cmd: the Windows form of dump_payloads.sh, for a Lazarus "Execute before"
rem command (cmd /c dump_payloads.cmd) or a Delphi pre-build event
rem (call "$(PROJECTDIR)\dump_payloads.cmd"). It needs only cmd.exe and fc.exe, which every
rem Windows has, and tarnwick.exe on PATH. In its own folder it dumps each payload into its
rem unit's include, one "call :dump PAYLOAD INCLUDE" line each. The tool writes a temporary
rem file, which replaces the include only when fc finds the bytes differ, so that an
rem unchanged include keeps its time stamp and the compiler does not compile its unit again;
rem a failed dump leaves the last good include and stops the build. An empty payload stops
rem the build too, naming it, since its include would declare array[1..0].
rem The compilers record an include's time stamp to two seconds on Windows, and compile
rem again only when it differs. So after replacing an include the script waits about three
rem seconds: any include written later has another time stamp.
rem Statuses are tested with "if", not "||": Wine's cmd runs what follows "||" after success.
setlocal
cd /d "%~dp0"
set replaced=
set failed=
call :dump payload.txt payloaddata.inc
call :dump notes.txt notesdata.inc
if defined failed exit /b 1
if defined replaced ping -n 4 127.0.0.1 >nul
exit /b 0

:dump
if defined failed exit /b 1
set failed=1
if exist "%~1" if not exist "%~1\*" if "%~z1"=="0" (
  echo tarnwick: %~1 is empty; its include would declare array[1..0], which Pascal compilers reject. Give the file content to build.
  exit /b 1
)
tarnwick "%~1" "%~2.partial"
if not "%errorlevel%"=="0" (
  if exist "%~2.partial" del "%~2.partial"
  exit /b 1
)
if not exist "%~2" goto replace
fc /b "%~2.partial" "%~2" >nul 2>&1
if "%errorlevel%"=="0" (
  del "%~2.partial"
  set failed=
  exit /b 0
)
:replace
rem A built-in command may leave the status as it was: what is left tells.
move /y "%~2.partial" "%~2" >nul
if exist "%~2.partial" exit /b 1
set replaced=1
set failed=
exit /b 0
