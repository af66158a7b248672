@echo off
rem Runs the program given (a Windows path, with its arguments) at 150 % scaling, LogPixels 144, with
rem its windows unmanaged, in the prefix this is run in; answers the program's exit code.
reg add "HKCU\Control Panel\Desktop" /v LogPixels /t REG_DWORD /d 144 /f >nul
reg add "HKCU\Software\Wine\AppDefaults\%~nx1\X11 Driver" /v Managed /d N /f >nul
%*
exit /b %ERRORLEVEL%
