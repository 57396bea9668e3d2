// The top of svcprog: start-up, model selection, boot dialogue, service
// menus, and the completion screen with the final reset.
#pragma once

// Runs the whole program flow on the console and port already set up;
// returns when the technician has left the completion screen.
void run_service_program();
void completion_screen();
