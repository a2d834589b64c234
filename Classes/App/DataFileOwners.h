#pragma once
// Every file the game keeps in its data folder, declared from the table of the code that owns it
// (os/foundation/DataFiles.h), so that the start looks after each of them alike: its leftover temporaries removed,
// a link, a pipe or a folder in its place kept aside. Called before the start (AppController); any number of times.
void declareDataFileOwners();
