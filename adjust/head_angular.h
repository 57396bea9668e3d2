// The head angular and head linear adjustments: check patterns by which a
// technician aligns the print heads.  They send no service command and keep
// nothing; the technician judges the printout.  The same for both models.
#pragma once

// The angular pattern of the black head or of the color head, until Esc.
void head_angular_adjustment();
// The linear pattern of the black head against magenta, until Esc.
void head_linear_adjustment();
