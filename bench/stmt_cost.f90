! The statements stmt_cost_bench times in the library, as gfortran runs
! them: stmt_cost N MODE FILE.  Mode 0 only makes the values and opens
! and closes the file (the bench takes its time off every other mode).
! 1 (I12), 2 (F20.6), 3 list-directed, 4 (ES24.16), one statement per
! value; 5 (ES24.16) with the whole array in one statement; 6 internal
! (I20); 7 (ES24.16) from 16 statements in turn; 8 and 9 (ES24.16) from 1
! and from 8 threads, each writing N/8 values to a unit of its own
! (FILE.0 to FILE.7; only with OpenMP).
program stmt_cost
  implicit none
  integer(8) :: n, i, j, part, acc
  integer :: mode, t, nt, u
  character(len=256) :: arg, path
  character(len=300) :: name
  character(len=20) :: line
  real(8), allocatable :: x(:), y(:)
  integer(4), allocatable :: k(:)
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  call get_command_argument(3, path)
  allocate (x(n), y(n), k(n))
  do i = 1, n
    x(i) = (1.0d0 + mod(i * 7919_8, 9000_8) / 1000.0d0) * 10.0d0 ** (mod(i, 121_8) - 60)
    if (mod(i, 2_8) == 0) x(i) = -x(i)
    y(i) = 1.0d0 + mod(i * 7919_8, 999000_8) / 1000.0d0
    k(i) = int(mod(i * 104729_8, 2000000000_8) - 1000000000_8, 4)
  end do
  acc = 0
  open (21, file=trim(path), form='formatted')
  select case (mode)
  case (1)
    do i = 1, n
      write (21, '(I12)') k(i)
    end do
  case (2)
    do i = 1, n
      write (21, '(F20.6)') y(i)
    end do
  case (3)
    do i = 1, n
      write (21, *) x(i)
    end do
  case (4)
    do i = 1, n
      write (21, '(ES24.16)') x(i)
    end do
  case (5)
    write (21, '(ES24.16)') x
  case (6)
    do i = 1, n
      write (line, '(I20)') k(i)
      acc = acc + ichar(line(20:20))
    end do
  case (7)
    do i = 1, n - 15, 16
      write (21, '(ES24.16)') x(i)
      write (21, '(ES24.16)') x(i + 1)
      write (21, '(ES24.16)') x(i + 2)
      write (21, '(ES24.16)') x(i + 3)
      write (21, '(ES24.16)') x(i + 4)
      write (21, '(ES24.16)') x(i + 5)
      write (21, '(ES24.16)') x(i + 6)
      write (21, '(ES24.16)') x(i + 7)
      write (21, '(ES24.16)') x(i + 8)
      write (21, '(ES24.16)') x(i + 9)
      write (21, '(ES24.16)') x(i + 10)
      write (21, '(ES24.16)') x(i + 11)
      write (21, '(ES24.16)') x(i + 12)
      write (21, '(ES24.16)') x(i + 13)
      write (21, '(ES24.16)') x(i + 14)
      write (21, '(ES24.16)') x(i + 15)
    end do
  case (8, 9)
    nt = 1
    if (mode == 9) nt = 8
    part = n / 8
    !$omp parallel do num_threads(nt) private(u, i, j, name) schedule(static, 1)
    do t = 0, nt - 1
      u = 40 + t
      write (name, '(A,".",I0)') trim(path), t
      open (u, file=trim(name), form='formatted')
      do i = 1, part
        j = t * part + i
        write (u, '(ES24.16)') x(j)
      end do
      close (u, status='delete')
    end do
    !$omp end parallel do
  end select
  if (mode == 6) write (21, *) acc
  close (21, status='delete')
end program stmt_cost
