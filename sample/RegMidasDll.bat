@echo off
rem The data engine is built into the program; nothing needs to be registered.
exit /b 0
